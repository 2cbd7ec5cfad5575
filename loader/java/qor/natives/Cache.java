package qor.natives;

import java.io.FileInputStream;
import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.RandomAccessFile;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Set;

/**
 * The per-user cache the jar's natives are extracted into: one folder for each set of files
 * that load together, named by the version and the files' hashes, under the first root folder
 * that is the user's own and lets programs run. Files appear there only whole: written under a
 * temporary name, checked against the index's hash, then renamed into place. Each folder's
 * ".lock" is held exclusively while its files are written, and shared for as long as a JVM may
 * use them, so that a start of a newer version removes only folders no JVM holds.
 */
final class Cache {
    static final String CACHE_PROPERTY = "qor.natives.cache";
    private static final String LOCK = ".lock";
    private static final String TEMPORARY = ".tmp";
    private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
    /** Locks held for the JVM's life; closing a channel would drop every lock this JVM has on the file. */
    private static final List<FileChannel> held = new ArrayList<>();
    private static UserPrincipal user;

    /** Why a root folder or a folder in it cannot be used. */
    private static final class Refused extends Exception {
        private static final long serialVersionUID = 1L;

        Refused(String why) {
            super(why, null, false, false);
        }
    }

    private Cache() {}

    /**
     * The folder that holds `files` checked against the index, under the first root that can
     * hold them. The first file is the one to load; each file's bytes are put in `contents`.
     */
    static Path place(List<NativeIndex.Entry> files, boolean windows, byte[][] contents) {
        String folder = Version.VALUE + "-" + setHash(files);
        StringBuilder tried = new StringBuilder();
        for (String[] root : roots(windows)) {
            Path rootFolder = Paths.get(root[0]).toAbsolutePath();
            try {
                Path dir = placeUnder(rootFolder, folder, files, contents);
                removeOlderVersions(rootFolder);
                return dir;
            } catch (Refused e) {
                tried.append("\n  ").append(rootFolder).append(" (").append(root[1]).append("): ").append(e.getMessage());
            }
        }
        throw new UnsatisfiedLinkError("qor.natives: no folder to extract " + files.get(0).name() + " into; tried:"
                + tried + "\nSet -D" + CACHE_PROPERTY + "=<folder> to a folder of your own from which programs may run,"
                + " or install the files into a folder and set -D" + QorNatives.PATH_PROPERTY + "=<folder>");
    }

    /** The root folders to try, each with where it comes from. */
    static List<String[]> roots(boolean windows) {
        List<String[]> roots = new ArrayList<>();
        String configured = System.getProperty(CACHE_PROPERTY);
        if (configured != null && !configured.isEmpty()) {
            roots.add(new String[] {configured, "-D" + CACHE_PROPERTY});
            return roots;
        }
        if (windows) {
            String local = System.getenv("LOCALAPPDATA");
            if (local != null && !local.isEmpty()) {
                roots.add(new String[] {Paths.get(local, "qor-natives").toString(), "%LOCALAPPDATA%"});
            }
        } else {
            String xdg = System.getenv("XDG_CACHE_HOME");
            if (xdg != null && Paths.get(xdg).isAbsolute()) {
                roots.add(new String[] {Paths.get(xdg, "qor-natives").toString(), "$XDG_CACHE_HOME"});
            } else {
                roots.add(new String[] {Paths.get(System.getProperty("user.home"), ".cache", "qor-natives").toString(), "~/.cache"});
            }
        }
        StringBuilder user = new StringBuilder(System.getProperty("user.name", "user"));
        for (int i = 0; i < user.length(); i++) {
            char c = user.charAt(i);
            if (!(c < 128 && (Character.isLetterOrDigit(c) || c == '.' || c == '_' || c == '-'))) {
                user.setCharAt(i, '_');
            }
        }
        roots.add(new String[] {Paths.get(System.getProperty("java.io.tmpdir"), "qor-natives-" + user).toString(), "java.io.tmpdir"});
        return roots;
    }

    private static Path placeUnder(Path root, String folder, List<NativeIndex.Entry> files, byte[][] contents)
            throws Refused {
        ownFolder(root);
        Path dir = root.resolve(folder);
        ownFolder(dir);
        FileChannel channel;
        try {
            channel = new RandomAccessFile(dir.resolve(LOCK).toFile(), "rw").getChannel();
        } catch (IOException e) {
            throw new Refused("cannot open " + LOCK + " in " + dir + ": " + reason(e));
        }
        boolean keep = false;
        try {
            for (int round = 0; ; round++) {
                FileLock shared = lock(channel, true);
                boolean heldHere = shared == null;   // by another loader in this JVM
                keep |= heldHere;
                List<NativeIndex.Entry> wrong = check(dir, files, contents);
                if (wrong.isEmpty()) {
                    if (!dir.resolve(files.get(0).name()).toFile().canExecute()) {   // access(2), as the loader asks
                        throw new Refused("no program may run from it (mounted noexec?)");
                    }
                    keep = true;
                    return dir;
                }
                if (shared != null) {
                    shared.release();
                }
                if (round == 2) {
                    throw new Refused("its copy of " + wrong.get(0).name() + " stays wrong after extraction");
                }
                FileLock exclusive = heldHere ? null : lock(channel, false);
                try {
                    removeTemporaries(dir);
                    for (NativeIndex.Entry e : wrong) {
                        extract(e, dir);
                    }
                } finally {
                    if (exclusive != null) {
                        exclusive.release();
                    }
                }
            }
        } catch (IOException e) {
            throw new Refused(reason(e));
        } finally {
            if (keep) {
                synchronized (held) {
                    held.add(channel);
                }
            } else {
                close(channel);
            }
        }
    }

    /**
     * A lock on the whole file, waiting for other processes. Another loader in this JVM that
     * holds one shows as an overlap: a shared lock is then had already (null); an exclusive one
     * is waited for a while, then gone without (the renames keep the files whole anyway).
     */
    private static FileLock lock(FileChannel channel, boolean shared) throws IOException {
        for (int i = 0; ; i++) {
            try {
                return channel.lock(0, Long.MAX_VALUE, shared);
            } catch (OverlappingFileLockException e) {
                if (shared || i == 1000) {
                    return null;
                }
                try {
                    Thread.sleep(10);
                } catch (InterruptedException interrupted) {
                    Thread.currentThread().interrupt();
                    return null;
                }
            }
        }
    }

    /**
     * The files in `dir` that are missing or differ from the jar's; the others' bytes go to
     * `contents`. A copy is compared byte for byte with the jar's file, which its extraction
     * checked against the index's SHA-256: the same proof as the hash, without the cost of
     * SHA-256 in a JVM that has only just started (about 10 ms).
     */
    private static List<NativeIndex.Entry> check(Path dir, List<NativeIndex.Entry> files, byte[][] contents)
            throws IOException {
        List<NativeIndex.Entry> wrong = new ArrayList<>();
        for (int i = 0; i < files.size(); i++) {
            NativeIndex.Entry e = files.get(i);
            byte[] copy;
            try {
                copy = NativeIndex.readAll(new FileInputStream(dir.resolve(e.name()).toFile()));
            } catch (FileNotFoundException missing) {
                wrong.add(e);
                continue;
            }
            if (Arrays.equals(copy, e.index.contents(e))) {
                contents[i] = copy;
            } else {
                wrong.add(e);
            }
        }
        return wrong;
    }

    private static void extract(NativeIndex.Entry e, Path dir) throws IOException {
        Path temporary = posix(dir)
                ? Files.createTempFile(dir, "." + e.name() + ".", TEMPORARY, PosixFilePermissions.asFileAttribute(OWNER_ONLY))
                : Files.createTempFile(dir, "." + e.name() + ".", TEMPORARY);
        try {
            MessageDigest digest = digest();
            try (InputStream in = e.index.open(e);
                 OutputStream out = Files.newOutputStream(temporary, StandardOpenOption.WRITE)) {
                byte[] buffer = new byte[1 << 16];
                for (int n; (n = in.read(buffer)) > 0; ) {
                    out.write(buffer, 0, n);
                    digest.update(buffer, 0, n);
                }
            }
            String written = hex(digest.digest());
            if (!written.equals(e.sha256)) {
                throw new UnsatisfiedLinkError("qor.natives: " + e.index.jar + "'s " + e.path + " has the SHA-256 "
                        + written + ", its index says " + e.sha256 + ": the jar is damaged");
            }
            Files.move(temporary, dir.resolve(e.name()), StandardCopyOption.ATOMIC_MOVE,
                    StandardCopyOption.REPLACE_EXISTING);
        } finally {
            Files.deleteIfExists(temporary);
        }
    }

    /**
     * What a JVM killed while extracting left behind; called under the exclusive lock. Only
     * tidies: a folder that cannot be listed (a 32-bit JVM under qemu-user cannot list every
     * file system) keeps them.
     */
    private static void removeTemporaries(Path dir) {
        try (DirectoryStream<Path> left = Files.newDirectoryStream(dir, ".*" + TEMPORARY)) {
            for (Path p : left) {
                Files.deleteIfExists(p);
            }
        } catch (IOException | RuntimeException e) {
            // the next extraction tries again
        }
    }

    /**
     * Makes `dir` owner-only where it is missing; refuses one that is no folder and, where files
     * have owners and modes (not on Windows), one that another user owns (or whose link does)
     * or that others may write to.
     */
    private static void ownFolder(Path dir) throws Refused {
        try {
            if (!dir.toFile().exists()) {
                Path parent = dir.getParent();
                if (parent != null) {
                    Files.createDirectories(parent);
                }
                try {
                    if (posix(parent)) {
                        Files.createDirectory(dir, PosixFilePermissions.asFileAttribute(OWNER_ONLY));
                    } else {
                        Files.createDirectory(dir);
                    }
                } catch (FileAlreadyExistsException other) {
                    // made at the same moment by another JVM: checked below like any other
                }
            }
            if (!dir.toFile().isDirectory()) {
                throw new Refused(dir + " is not a folder");
            }
            if (!posix(dir)) {
                return;   // Windows: a user's own %LOCALAPPDATA% and %TEMP%, kept so by their ACLs
            }
            UserPrincipal me = me(dir);
            PosixFileAttributes folder = Files.readAttributes(dir, PosixFileAttributes.class);
            UserPrincipal linkOwner = Files.readAttributes(dir, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS).owner();
            if (!folder.owner().equals(me) || !linkOwner.equals(me)) {
                throw new Refused(dir + " is owned by " + (linkOwner.equals(me) ? folder.owner() : linkOwner).getName()
                        + ", not by this JVM's user " + me.getName());
            }
            Set<PosixFilePermission> mode = folder.permissions();
            if (mode.contains(PosixFilePermission.GROUP_WRITE) || mode.contains(PosixFilePermission.OTHERS_WRITE)) {
                throw new Refused(dir + " may be written by others (" + PosixFilePermissions.toString(mode) + ")");
            }
        } catch (IOException e) {
            throw new Refused(reason(e));
        }
    }

    /**
     * This JVM's user: by its name, or where the system knows no such name (a container's
     * user without one), as the owner of a file it makes in `dir`.
     */
    private static synchronized UserPrincipal me(Path dir) throws IOException {
        if (user == null) {
            try {
                user = dir.getFileSystem().getUserPrincipalLookupService()
                        .lookupPrincipalByName(System.getProperty("user.name"));
            } catch (IOException | RuntimeException unknown) {
                Path probe = Files.createFile(dir.resolve(".owner-" + System.nanoTime() + TEMPORARY));
                try {
                    user = Files.getOwner(probe);
                } finally {
                    Files.delete(probe);
                }
            }
        }
        return user;
    }

    /**
     * Removes the folders of older versions that no JVM holds. A DLL still loaded cannot be
     * removed on Windows; it goes at a later start. A newer version's folder stays: its
     * application may run again.
     */
    private static void removeOlderVersions(Path root) {
        // java.io's listing: its classes are loaded in every JVM, java.nio.file's are not
        String[] names = root.toFile().list();
        if (names == null) {
            return;   // a folder that cannot be listed is cleaned up at a later start
        }
        try {
            for (String name : names) {
                Path dir = root.resolve(name);
                int dash = name.lastIndexOf('-');
                if (dash <= 0 || name.length() - dash - 1 != 16 || !isHex(name.substring(dash + 1))
                        || !older(name.substring(0, dash), Version.VALUE) || !dir.resolve(LOCK).toFile().isFile()) {
                    continue;
                }
                removeUnheld(dir);
            }
        } catch (IOException | RuntimeException e) {
            // clean-up is for later starts too; a folder that cannot be listed stays
        }
    }

    private static void removeUnheld(Path dir) throws IOException {
        FileChannel channel = new RandomAccessFile(dir.resolve(LOCK).toFile(), "rw").getChannel();
        FileLock lock;
        try {
            lock = channel.tryLock(0, Long.MAX_VALUE, false);
        } catch (OverlappingFileLockException heldHere) {
            synchronized (held) {
                held.add(channel);
            }
            return;
        }
        try {
            if (lock == null) {
                return;   // in use by another JVM
            }
            boolean all = true;
            try (DirectoryStream<Path> files = Files.newDirectoryStream(dir)) {
                for (Path p : files) {
                    if (!p.getFileName().toString().equals(LOCK)) {
                        try {
                            Files.delete(p);
                        } catch (IOException inUse) {
                            all = false;
                        }
                    }
                }
            }
            lock.release();
            close(channel);
            if (all) {
                Files.deleteIfExists(dir.resolve(LOCK));
                Files.deleteIfExists(dir);
            }
        } finally {
            close(channel);
        }
    }

    /**
     * Whether version `a` comes before `b`, by their numbers from the left ("0.9.1" before
     * "1.0.0"); a version that is not all numbers is never older.
     */
    static boolean older(String a, String b) {
        String[] x = a.split("\\.");
        String[] y = b.split("\\.");
        for (int i = 0; i < Math.max(x.length, y.length); i++) {
            long p;
            long q;
            try {
                p = i < x.length ? Long.parseLong(x[i]) : 0;
                q = i < y.length ? Long.parseLong(y[i]) : 0;
            } catch (NumberFormatException notNumbers) {
                return false;
            }
            if (p != q) {
                return p < q;
            }
        }
        return false;
    }

    private static boolean isHex(String s) {
        for (int i = 0; i < s.length(); i++) {
            if (Character.digit(s.charAt(i), 16) < 0 || Character.isUpperCase(s.charAt(i))) {
                return false;
            }
        }
        return true;
    }

    private static boolean posix(Path p) {
        return Files.getFileAttributeView(p, PosixFileAttributeView.class) != null;
    }

    private static void close(FileChannel channel) {
        try {
            channel.close();
        } catch (IOException ignored) {
            // nothing was written through it
        }
    }

    private static String reason(IOException e) {
        String why = e.getMessage();
        String reason = e.getClass().getSimpleName().replace("Exception", "");
        if (e instanceof java.nio.file.FileSystemException) {
            String r = ((java.nio.file.FileSystemException) e).getReason();
            return (r != null ? r : reason) + " (" + ((java.nio.file.FileSystemException) e).getFile() + ")";
        }
        return why != null ? why : reason;
    }

    /**
     * Names the folder of a set of files by their hashes: the first 64 bits of their SHA-256s
     * exclusive-or'ed, 16 hex digits. (No digest of its own: SHA-256's first use costs a new
     * JVM some 10 ms.)
     */
    static String setHash(List<NativeIndex.Entry> files) {
        long folded = 0;
        for (NativeIndex.Entry e : files) {
            folded ^= Long.parseUnsignedLong(e.sha256.substring(0, 16), 16);
        }
        String hex = Long.toHexString(folded);
        return "0000000000000000".substring(hex.length()) + hex;
    }

    static MessageDigest digest() {
        try {
            return MessageDigest.getInstance("SHA-256");
        } catch (NoSuchAlgorithmException e) {
            throw new AssertionError("every JVM has SHA-256", e);
        }
    }

    static String hex(byte[] bytes) {
        char[] out = new char[bytes.length * 2];
        for (int i = 0; i < bytes.length; i++) {
            out[2 * i] = Character.forDigit((bytes[i] >> 4) & 0xf, 16);
            out[2 * i + 1] = Character.forDigit(bytes[i] & 0xf, 16);
        }
        return new String(out);
    }
}
