package qor.natives;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * The board maker's PIODA.dll, which qoromegapiox86win.dll imports when it loads. Windows does
 * not look for it beside a DLL in a cache folder, so it is found where an installation puts it
 * and loaded first; it is never copied.
 */
final class BoardDriver {
    static final String PROPERTY = "qor.natives.pioda";
    static final String NAME = "PIODA.dll";

    private BoardDriver() {}

    /** The folders looked in, in order, each with where it comes from. */
    static List<String[]> folders() {
        List<String[]> folders = new ArrayList<>();
        add(folders, System.getProperty(PROPERTY), "-D" + PROPERTY);
        String app = System.getProperty("jpackage.app-path");
        if (app != null && Paths.get(app).getParent() != null) {
            add(folders, Paths.get(app).getParent().toString(), "the application's folder");
        }
        add(folders, Paths.get(System.getProperty("java.home"), "bin").toString(), "the JVM's folder");
        String windows = System.getenv("SystemRoot");
        if (windows == null) {
            windows = System.getenv("windir");
        }
        if (windows != null) {
            add(folders, Paths.get(windows, "System32").toString(), "the system folder");
            add(folders, windows, "the Windows folder");
        }
        add(folders, System.getProperty("user.dir"), "the current folder");
        String path = System.getenv("PATH");
        if (path != null) {
            for (String p : path.split(";")) {
                add(folders, p, "PATH");
            }
        }
        return folders;
    }

    private static void add(List<String[]> folders, String folder, String source) {
        if (folder != null && !folder.trim().isEmpty()) {
            folders.add(new String[] {folder, source});
        }
    }

    /** The first PIODA.dll of {@link #folders}, checked to be a 32-bit DLL. */
    static Path find() {
        StringBuilder looked = new StringBuilder();
        for (String[] folder : folders()) {
            Path file;
            try {
                file = Paths.get(folder[0], NAME);
            } catch (RuntimeException badPath) {
                continue;
            }
            looked.append("\n  ").append(folder[0]).append(" (").append(folder[1]).append(")");
            if (!Files.isRegularFile(file)) {
                continue;
            }
            NativeHeader header;
            try {
                header = NativeHeader.read(Files.readAllBytes(file));
            } catch (IOException e) {
                throw new UnsatisfiedLinkError("qor.natives: cannot read " + file + ": " + e);
            }
            if (header == null || !header.abi.equals("pe-i386")) {
                throw new UnsatisfiedLinkError("qor.natives: " + file + " is "
                        + (header == null ? "no Windows DLL" : header.description)
                        + "; the board maker's " + NAME + " is a 32-bit DLL (PE i386)");
            }
            return file;
        }
        throw new UnsatisfiedLinkError("qor.natives: " + NAME + ", the board maker's driver that qoromegapiox86win.dll"
                + " needs, is not installed; looked in:" + looked + "\nInstall the board's driver, or set -D" + PROPERTY
                + "=<the folder that holds its " + NAME + ">");
    }
}
