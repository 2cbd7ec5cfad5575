package qor.natives;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * A jar's list of natives, the resource "<root>/index": a first line "<root> <version>", then
 * one line a file, "<target> <family> <sha-256> <path under root>". Within a target and family
 * the first file is the library; the others lie beside it.
 */
final class NativeIndex {
    static final String PRODUCTION = "qor-natives";
    static final String SIMULATED = "qor-natives-sim";

    static final class Entry {
        final NativeIndex index;
        final String target;
        final String family;
        final String sha256;
        final String path;

        Entry(NativeIndex index, String target, String family, String sha256, String path) {
            this.index = index;
            this.target = target;
            this.family = family;
            this.sha256 = sha256;
            this.path = path;
        }

        String name() {
            return path.substring(path.lastIndexOf('/') + 1);
        }
    }

    final String root;
    final String jar;
    final URL url;
    private final ClassLoader loader;

    private final List<Entry> entries = new ArrayList<>();

    private NativeIndex(String root, URL url, ClassLoader loader) {
        this.root = root;
        this.jar = jarName(root);
        this.url = url;
        this.loader = loader;
    }

    static String jarName(String root) {
        return root + "-" + Version.VALUE + ".jar";
    }

    /** The index that `loader` finds under `root`, or null when it finds none. */
    static NativeIndex read(ClassLoader loader, String root) {
        URL url = loader.getResource(root + "/index");
        if (url == null) {
            return null;
        }
        NativeIndex index = new NativeIndex(root, url, loader);
        String text;
        try {
            text = new String(readAll(url.openStream()), StandardCharsets.UTF_8);
        } catch (IOException e) {
            throw new UnsatisfiedLinkError("qor.natives: cannot read the index " + url + ": " + e);
        }
        String[] lines = text.split("\n");
        String expected = root + " " + Version.VALUE;
        if (!lines[0].equals(expected)) {
            String found = lines[0].startsWith(root + " ") ? lines[0].substring(root.length() + 1) : lines[0];
            throw new UnsatisfiedLinkError("qor.natives: the index " + url + " is of version " + found
                    + ", this loader (qor.natives.QorNatives) of version " + Version.VALUE
                    + ": put the loader's own " + index.jar + " on the class path, and no other version of it");
        }
        for (int i = 1; i < lines.length; i++) {
            String[] f = lines[i].split(" ");
            if (f.length != 4) {
                throw new UnsatisfiedLinkError("qor.natives: the index " + url + " has a bad line: " + lines[i]);
            }
            index.entries.add(new Entry(index, f[0], f[1], f[2], f[3]));
        }
        return index;
    }

    List<Entry> files(String target, String family) {
        List<Entry> found = new ArrayList<>();
        for (Entry e : entries) {
            if (e.target.equals(target) && e.family.equals(family)) {
                found.add(e);
            }
        }
        return found;
    }

    byte[] contents(Entry e) throws IOException {
        return readAll(open(e));
    }

    /**
     * All of a stream's bytes, and closes it. (java.io for files too: a new JVM has its classes
     * loaded already, where the first use of java.nio.file's costs it milliseconds.)
     */
    static byte[] readAll(InputStream stream) throws IOException {
        try (InputStream in = stream) {
            ByteArrayOutputStream out = new ByteArrayOutputStream(1 << 16);
            byte[] buffer = new byte[1 << 16];
            for (int n; (n = in.read(buffer)) > 0; ) {
                out.write(buffer, 0, n);
            }
            return out.toByteArray();
        }
    }

    /** The file's bytes as the jar holds them; the caller closes the stream. */
    InputStream open(Entry e) {
        String name = root + "/" + e.path;
        InputStream in = loader.getResourceAsStream(name);
        if (in == null) {
            throw new UnsatisfiedLinkError("qor.natives: " + jar + " lacks " + name + ", which its index lists");
        }
        return in;
    }
}
