package qor.natives;

import java.io.FileInputStream;
import java.io.IOException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/**
 * Finds, checks and loads the natives of qor.omegapio.OmegaPIO and qor.jsupport.JSupport for
 * this JVM from the jar, or from a folder of installed files (-Dqor.natives.path).
 *
 * JNI binds a class's natives only to libraries that its own class loader loaded, so the
 * application's classes load the file themselves, in their static block:
 * {@code System.load(QorNatives.hostSupportPath());} The load methods here load it from this
 * class's loader, for an application whose classes share it.
 *
 * Every method may be called from several threads and more than once.
 */
public final class QorNatives {
    /** A folder of installed files: nothing is extracted. */
    public static final String PATH_PROPERTY = "qor.natives.path";
    /** The folder the natives are extracted into, in place of the user's cache. */
    public static final String CACHE_PROPERTY = Cache.CACHE_PROPERTY;
    /** A folder that holds the board maker's PIODA.dll. */
    public static final String PIODA_PROPERTY = BoardDriver.PROPERTY;
    /** "true": the simulated board, as {@link #useSimulatedBoard()}. */
    public static final String SIMULATED_PROPERTY = "qor.natives.sim";
    /** The version of the loader, its jars and their natives. */
    public static final String VERSION = Version.VALUE;

    static final String ANALOG_OUTPUT = "analog-output";
    static final String HOST_SUPPORT = "host-support";
    static final String BOARD_DRIVER = "board-driver";

    private static boolean simulated;
    private static String analogOutput;
    private static String hostSupport;

    private QorNatives() {}

    /**
     * Takes the analog output library with the simulated board, from qor-natives-sim's jar, in
     * place of the board maker's driver: for development and tests only. Call it before the
     * analog output library is first asked for.
     */
    public static synchronized void useSimulatedBoard() {
        if (analogOutput != null && !simulated) {
            throw new IllegalStateException("qor.natives: the analog output library for the board is chosen already: "
                    + analogOutput);
        }
        simulated = true;
    }

    /** The checked file of the host support library, for System.load. */
    public static synchronized String hostSupportPath() {
        if (hostSupport == null) {
            hostSupport = resolve(Platform.current(), HOST_SUPPORT).toString();
        }
        return hostSupport;
    }

    /**
     * The checked file of the analog output library, for System.load. On 32-bit Windows it first
     * loads the PIODA.dll that the library imports.
     */
    public static synchronized String analogOutputPath() {
        if (analogOutput == null) {
            Platform platform = Platform.current();
            Path library = resolve(platform, ANALOG_OUTPUT);
            if (platform.target.equals("windows-x86")) {
                load(simulated() ? library.resolveSibling(BoardDriver.NAME) : BoardDriver.find());
            }
            analogOutput = library.toString();
        }
        return analogOutput;
    }

    /** Loads the host support library through this class's loader. */
    public static synchronized void loadHostSupport() {
        load(Paths.get(hostSupportPath()));
    }

    /** Loads the analog output library through this class's loader. */
    public static synchronized void loadAnalogOutput() {
        load(Paths.get(analogOutputPath()));
    }

    private static boolean simulated() {
        return simulated || "true".equals(System.getProperty(SIMULATED_PROPERTY));
    }

    /** The family's library for `platform`, with what lies beside it, extracted and checked. */
    static Path resolve(Platform platform, String family) {
        ClassLoader loader = QorNatives.class.getClassLoader();
        NativeIndex production = NativeIndex.read(loader, NativeIndex.PRODUCTION);
        if (production == null) {
            throw new UnsatisfiedLinkError("qor.natives: no " + NativeIndex.PRODUCTION + "/index beside this loader: use "
                    + NativeIndex.jarName(NativeIndex.PRODUCTION) + " as it is built");
        }
        List<NativeIndex.Entry> files = production.files(platform.target, family);
        String simJar = NativeIndex.jarName(NativeIndex.SIMULATED);
        if (family.equals(ANALOG_OUTPUT) && simulated()) {
            NativeIndex sim = NativeIndex.read(loader, NativeIndex.SIMULATED);
            if (sim == null) {
                throw new UnsatisfiedLinkError("qor.natives: the simulated board is chosen, but " + simJar
                        + " is not on the class path");
            }
            files.addAll(sim.files(platform.target, ANALOG_OUTPUT));
            files.addAll(sim.files(platform.target, BOARD_DRIVER));
        }
        if (files.isEmpty()) {
            String what = family.equals(ANALOG_OUTPUT) ? "analog output" : "host support";
            throw new UnsatisfiedLinkError("qor.natives: no " + what + " library for " + platform.target
                    + (!family.equals(ANALOG_OUTPUT) ? ""
                       : simulated() ? " in " + simJar
                       : " (the board's driver runs on Windows); for development, the simulated board:"
                         + " QorNatives.useSimulatedBoard() or -D" + SIMULATED_PROPERTY + "=true, with " + simJar));
        }
        byte[][] contents = new byte[files.size()][];
        Path dir;
        String installed = System.getProperty(PATH_PROPERTY);
        if (installed != null && !installed.isEmpty()) {
            dir = Paths.get(installed).toAbsolutePath();
            for (int i = 0; i < files.size(); i++) {
                Path file = dir.resolve(files.get(i).name());
                try {
                    contents[i] = NativeIndex.readAll(new FileInputStream(file.toFile()));
                } catch (IOException e) {
                    throw new UnsatisfiedLinkError("qor.natives: " + file + " is not installed (-D" + PATH_PROPERTY
                            + " names " + installed + "): " + e);
                }
            }
        } else {
            dir = Cache.place(files, platform.windows, contents);
        }
        for (int i = 0; i < files.size(); i++) {
            checkHeader(dir.resolve(files.get(i).name()), contents[i], platform, i == 0);
        }
        return dir.resolve(files.get(0).name());
    }

    /**
     * The library must be of this JVM's kind; what lies beside it (the 64-bit DLL's helper, a
     * PIODA.dll) is 32-bit Windows code whatever the JVM.
     */
    private static void checkHeader(Path file, byte[] contents, Platform platform, boolean library) {
        NativeHeader header = NativeHeader.read(contents);
        NativeHeader wanted = library ? platform.jvm : NativeHeader.pe(0x14c);
        if (header != null && header.abi.equals(wanted.abi)) {
            return;
        }
        String is = header == null ? "neither an ELF nor a PE file" : header.description;
        throw new UnsatisfiedLinkError("qor.natives: " + file + " is " + is + ", but "
                + (library ? platform.jvmSource + " is " + wanted.description
                           : "it runs as 32-bit Windows code (" + wanted.description + ")")
                + ": it cannot be loaded here");
    }

    /** System.load, with the option to give where the JVM denies native access (Java 24 and later). */
    private static void load(Path file) {
        try {
            System.load(file.toString());
        } catch (RuntimeException e) {
            if (!e.getClass().getName().equals("java.lang.IllegalCallerException")) {
                throw e;
            }
            String module = moduleName();
            UnsatisfiedLinkError error = new UnsatisfiedLinkError("qor.natives: this JVM denies native access to "
                    + (module == null ? "the class path" : "module " + module) + ", so it cannot load " + file
                    + ": start it with --enable-native-access=" + (module == null ? "ALL-UNNAMED" : module));
            error.initCause(e);
            throw error;
        }
    }

    /** This class's module's name (Java 9 and later), or null in the unnamed module or on Java 8. */
    private static String moduleName() {
        try {
            Object module = Class.class.getMethod("getModule").invoke(QorNatives.class);
            return (String) module.getClass().getMethod("getName").invoke(module);
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }
}
