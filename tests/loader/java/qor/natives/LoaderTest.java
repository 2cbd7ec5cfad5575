package qor.natives;

import static qor.testsupport.Checks.*;

import java.io.File;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/**
 * The loader of the natives' jar in a real JVM, from the jar on the class path:
 *   load TARGET [sim]          the application's classes load their natives as docs/loading.md shows
 *   choice DIST                the choice by os.name, os.arch and the JVM's ELF header (fixtures)
 *   windows DIST               the Windows choice and extraction on a JVM that reports Windows
 *   refused TEXT...            the host support library is refused with an error holding each TEXT
 *   installed DIR EXPECTED     -Dqor.natives.path: the file chosen, nothing extracted
 *   same-process JAR DIST      two copies of the loader in one JVM extracting at once
 *   parent-child JAR APP PLAIN the jar in a parent class loader, the application's class in a child
 *                              (APP: JSupport with the static block, PLAIN: without)
 *   stall JAR                  extracts through a stream that stops half way ("stalled")
 *   hold                       loads the host support library, says "holding" and waits
 * Prints one line per failed check, then "N passed, N failed"; exits 1 on any failure.
 */
public final class LoaderTest {
    public static void main(String[] args) throws Exception {
        String[] rest = Arrays.copyOfRange(args, 1, args.length);
        switch (args[0]) {
            case "load": load(rest); break;
            case "choice": choice(Paths.get(rest[0])); break;
            case "windows": windows(Paths.get(rest[0])); break;
            case "refused": refused(rest); break;
            case "installed": installed(rest[0], rest[1]); break;
            case "same-process": sameProcess(rest[0], Paths.get(rest[1])); break;
            case "parent-child": parentChild(rest[0], rest[1], rest[2]); break;
            case "stall": stall(rest[0]); break;
            case "hold": hold(); return;
            default: fail("unknown case " + args[0]);
        }
        finish();
    }

    /** The application's classes with their one-line static blocks, the natives answering. */
    private static void load(String[] args) throws Exception {
        String target = args[0];
        Platform platform = Platform.current();
        check("target chosen", target, platform.target);
        boolean arm = target.startsWith("linux-arm");
        check("host support natives answer (hardware flag)", arm || target.equals("linux-aarch64"),
                qor.jsupport.JSupport.native_isQORHardware());
        checkTrue("host support natives answer (disk)", qor.jsupport.JSupport.native_getDiskKBTotal("/") > 0, "0 kB");
        String path = QorNatives.hostSupportPath();
        check("the same file on a second call", path, QorNatives.hostSupportPath());
        String cache = System.getProperty(QorNatives.CACHE_PROPERTY);
        checkTrue("extracted into -Dqor.natives.cache", cache == null || path.startsWith(cache), path);
        if (arm) {
            // os.arch says nothing of the float ABI: whatever it reports, the JVM's file decides.
            byte[] jvm = Files.readAllBytes(Paths.get(Platform.JVM_FILE));
            for (String reported : new String[] {"arm", "armv7l", "armel", "armhf", "aarch32"}) {
                check("choice with os.arch " + reported, target, Platform.choose("Linux", reported, jvm).target);
            }
        }
        if (args.length > 1) {
            QorNatives.useSimulatedBoard();
            int code = qor.omegapio.OmegaPIO.native_init(2, 1, 1, 1, 1, 1, 1, 1, 1);
            check("analog output natives answer (start code on the simulated board)", 0, code);
            qor.omegapio.OmegaPIO.native_queueData(0, new int[] {1, 2, 3});
            check("queue level", 1, qor.omegapio.OmegaPIO.native_queueLevel());
            qor.omegapio.OmegaPIO.native_cleanup();
            checkTrue("from the development jar", QorNatives.analogOutputPath().endsWith("/libqoromegapiox86win.so"),
                    QorNatives.analogOutputPath());
        } else {
            expectRefusal("analog output without the simulated board", QorNatives::analogOutputPath,
                    "no analog output library for " + target, "-Dqor.natives.sim=true", "qor-natives-sim-");
        }
    }

    private interface Call {
        Object run() throws Exception;
    }

    /** The error's message, once each text is found in it; null when there was none. */
    private static String expectRefusal(String what, Call call, String... texts) {
        try {
            Object result = call.run();
            fail(what + ": no error, got " + result);
        } catch (UnsatisfiedLinkError e) {
            for (String text : texts) {
                checkTrue(what + ": the error says " + text, e.getMessage().contains(text), e.getMessage());
            }
            return e.getMessage();
        } catch (Exception e) {
            fail(what + ": " + e);
        }
        return null;
    }

    private static void refused(String[] texts) {
        String message = expectRefusal("host support refused", QorNatives::hostSupportPath, texts);
        System.out.println("refused as expected: " + message);
    }

    /** Header fixtures: each shipped file's own bytes stand for a JVM of its kind. */
    private static void choice(Path dist) throws IOException {
        byte[] oabi = Files.readAllBytes(dist.resolve("libqorjsupport-OABI.so"));
        byte[] eabi = Files.readAllBytes(dist.resolve("libqorjsupport-EABI.so"));
        byte[] eabihf = Files.readAllBytes(dist.resolve("libqorjsupport-EABIHF.so"));
        byte[] amd64 = Files.readAllBytes(dist.resolve("libqorjsupportamdlinux.so"));
        byte[] i386 = Files.readAllBytes(dist.resolve("libqorjsupportx86linux.so"));
        byte[] aarch64 = Files.readAllBytes(dist.resolve("libqorjsupport-AARCH64.so"));
        byte[] hfNoFlag = withFlags(eabihf, 0x05000000);    // a linker that set no float flag
        byte[] elNoFlag = withFlags(eabi, 0x05000000);
        Object[][] cases = {
            // os.arch, JVM's file, target
            {"arm", oabi, "linux-arm-oabi"},
            {"armv5tel", withFlags(eabi, 0), "linux-arm-oabi"},
            {"arm", eabi, "linux-armel"},
            {"arm", eabihf, "linux-armhf"},
            {"armhf", eabi, "linux-armel"},
            {"arm", hfNoFlag, "linux-armhf"},   // Tag_ABI_VFP_args
            {"arm", elNoFlag, "linux-armel"},
            {"amd64", amd64, "linux-amd64"},
            {"i386", i386, "linux-i386"},
            {"aarch64", aarch64, "linux-aarch64"},
        };
        for (Object[] c : cases) {
            check("os.arch " + c[0] + ", JVM " + NativeHeader.read((byte[]) c[1]).description, c[2],
                    Platform.choose("Linux", (String) c[0], (byte[]) c[1]).target);
        }
        check("Windows 32-bit", "windows-x86", Platform.choose("Windows 10", "x86", null).target);
        check("Windows 64-bit", "windows-amd64", Platform.choose("Windows Server 2022", "amd64", null).target);
        expectRefusal("32-bit ARM os.arch on an x86-64 JVM", () -> Platform.choose("Linux", "arm", amd64),
                "os.arch is arm", "ELF 64-bit x86-64");
        expectRefusal("Windows on ARM", () -> Platform.choose("Windows 11", "aarch64", null),
                "no library for Windows 11 on aarch64");
        expectRefusal("macOS", () -> Platform.choose("Mac OS X", "aarch64", amd64), "no library for Mac OS X");
        check("a PE file's header", "pe-x86-64",
                NativeHeader.read(Files.readAllBytes(dist.resolve("qorjsupportamd64win.dll"))).abi);
        checkTrue("neither ELF nor PE", NativeHeader.read(Files.readAllBytes(dist.resolve("SHA256SUMS"))) == null,
                "read as a header");
    }

    private static byte[] withFlags(byte[] elf, int flags) {
        byte[] copy = elf.clone();
        for (int i = 0; i < 4; i++) {
            copy[36 + i] = (byte) (flags >>> (8 * i));
        }
        return copy;
    }

    /**
     * On a JVM reporting Windows (os.name, os.arch set here; LOCALAPPDATA, SystemRoot and PATH
     * by the test): the files chosen, extracted together, PIODA.dll found; nothing is loaded.
     */
    private static void windows(Path dist) throws IOException {
        String local = System.getenv("LOCALAPPDATA");
        System.setProperty("os.name", "Windows 10");
        for (String arch : new String[] {"x86", "amd64"}) {
            System.setProperty("os.arch", arch);
            Platform p = Platform.current();
            boolean x86 = arch.equals("x86");
            Path dll = QorNatives.resolve(p, QorNatives.ANALOG_OUTPUT);
            check(arch + ": analog output", x86 ? "qoromegapiox86win.dll" : "qoromegapioamd64win.dll",
                    dll.getFileName().toString());
            checkTrue(arch + ": under %LOCALAPPDATA%", dll.startsWith(Paths.get(local, "qor-natives")), dll.toString());
            checkSame(arch + ": extracted as shipped", dist.resolve(dll.getFileName()), dll);
            Path helper = dll.resolveSibling("qoromegapiox86host.exe");
            if (x86) {
                checkTrue("x86: no helper", !Files.exists(helper), helper.toString());
            } else {
                checkSame("amd64: the helper beside the DLL", dist.resolve("qoromegapiox86host.exe"), helper);
            }
            check(arch + ": host support", x86 ? "qorjsupport.dll" : "qorjsupportamd64win.dll",
                    QorNatives.resolve(p, QorNatives.HOST_SUPPORT).getFileName().toString());
            System.setProperty(QorNatives.SIMULATED_PROPERTY, "true");
            Path simulated = QorNatives.resolve(p, QorNatives.ANALOG_OUTPUT);
            System.clearProperty(QorNatives.SIMULATED_PROPERTY);
            checkSame(arch + ": the simulated PIODA.dll beside the DLL", dist.resolve("sim/PIODA.dll"),
                    simulated.resolveSibling("PIODA.dll"));
            if (!x86) {
                checkSame("amd64: and the helper", dist.resolve("qoromegapiox86host.exe"),
                        simulated.resolveSibling("qoromegapiox86host.exe"));
            }
            checkTrue(arch + ": simulated set in a folder of its own", !simulated.getParent().equals(dll.getParent()),
                    simulated.toString());
        }
        // PIODA.dll for the 32-bit DLL: where an installation puts it, never extracted.
        System.setProperty("os.arch", "x86");
        Path inPath = Paths.get(System.getenv("PATH").split(";")[0]);
        Files.createDirectories(inPath);
        expectRefusal("no PIODA.dll", BoardDriver::find, "PIODA.dll, the board maker's driver", "(the system folder)",
                "(the Windows folder)", "(the JVM's folder)", "(the current folder)", inPath + " (PATH)",
                "-Dqor.natives.pioda=");
        Files.copy(dist.resolve("sim/PIODA.dll"), inPath.resolve("PIODA.dll"));
        check("PIODA.dll found on PATH", inPath.resolve("PIODA.dll"), BoardDriver.find());
        Path driverFolder = Files.createTempDirectory(Paths.get(local), "driver");
        Files.copy(dist.resolve("qoromegapioamd64win.dll"), driverFolder.resolve("PIODA.dll"));
        System.setProperty(BoardDriver.PROPERTY, driverFolder.toString());
        expectRefusal("a 64-bit PIODA.dll", BoardDriver::find, "PE x86-64", "a 32-bit DLL (PE i386)");
        Files.copy(dist.resolve("sim/PIODA.dll"), driverFolder.resolve("PIODA.dll"),
                java.nio.file.StandardCopyOption.REPLACE_EXISTING);
        check("PIODA.dll in -Dqor.natives.pioda first", driverFolder.resolve("PIODA.dll"), BoardDriver.find());
    }

    private static void checkSame(String what, Path expected, Path actual) throws IOException {
        checkTrue(what, Files.isRegularFile(actual) && Arrays.equals(Files.readAllBytes(expected), Files.readAllBytes(actual)),
                actual + " differs from " + expected);
    }

    private static void installed(String dir, String expected) {
        String path = QorNatives.hostSupportPath();
        check("the installed file", Paths.get(dir, expected).toAbsolutePath().toString(), path);
        File cache = new File(System.getProperty("qor.natives.cache"));
        checkTrue("nothing extracted", !cache.exists(), cache + " exists");
        System.load(path);
    }

    /** Two copies of the loader, each of its own class loader, extracting into one cache at once. */
    private static void sameProcess(String jar, Path dist) throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(2);
        List<Future<Object>> paths = new ArrayList<>();
        List<URLClassLoader> loaders = new ArrayList<>();
        for (int i = 0; i < 2; i++) {
            URLClassLoader loader = new URLClassLoader(new URL[] {new File(jar).toURI().toURL()},
                    ClassLoader.getSystemClassLoader().getParent());
            loaders.add(loader);
            Method path = loader.loadClass("qor.natives.QorNatives").getMethod("hostSupportPath");
            paths.add(pool.submit((Callable<Object>) () -> path.invoke(null)));
        }
        Object first = paths.get(0).get();
        check("both copies give one file", first, paths.get(1).get());
        checkSame("extracted whole", dist.resolve("libqorjsupportamdlinux.so"),
                Paths.get((String) first));
        pool.shutdown();
        for (URLClassLoader l : loaders) {
            l.close();
        }
    }

    /**
     * The jar in a parent class loader, the application's JSupport in a child: its static block's
     * System.load(QorNatives.hostSupportPath()) binds its natives; loadHostSupport() in the
     * parent binds them to the parent only.
     */
    private static void parentChild(String jar, String app, String plain) throws Exception {
        String cache = System.getProperty("qor.natives.cache");
        for (boolean throughPath : new boolean[] {true, false}) {
            // a folder each: a file loaded by one class loader cannot be loaded by another
            System.setProperty("qor.natives.cache", cache + "/" + throughPath);
            URLClassLoader parent = new URLClassLoader(new URL[] {new File(jar).toURI().toURL()},
                    ClassLoader.getSystemClassLoader().getParent());
            URLClassLoader child = new URLClassLoader(new URL[] {new File(throughPath ? app : plain).toURI().toURL()},
                    parent);
            if (!throughPath) {
                parent.loadClass("qor.natives.QorNatives").getMethod("loadHostSupport").invoke(null);
            }
            Class<?> jsupport = Class.forName("qor.jsupport.JSupport", true, child);
            check("the class is the child's", child, jsupport.getClassLoader());
            try {
                Object flag = jsupport.getMethod("native_isQORHardware").invoke(null);
                checkTrue("System.load(QorNatives.hostSupportPath()) in the child binds", throughPath, "bound: " + flag);
            } catch (java.lang.reflect.InvocationTargetException e) {
                checkTrue("loadHostSupport() in the parent leaves the child's natives unbound",
                        !throughPath && e.getCause() instanceof UnsatisfiedLinkError, String.valueOf(e.getCause()));
            }
        }
    }

    /** A loader whose jar stream gives half of the library and then nothing more. */
    private static void stall(String jar) throws Exception {
        URLClassLoader loader = new URLClassLoader(new URL[] {new File(jar).toURI().toURL()},
                ClassLoader.getSystemClassLoader().getParent()) {
            @Override
            public InputStream getResourceAsStream(String name) {
                InputStream in = super.getResourceAsStream(name);
                if (!name.endsWith(".so")) {
                    return in;
                }
                return new FilterInputStream(in) {
                    private int given;

                    @Override
                    public int read(byte[] b, int off, int len) throws IOException {
                        if (given >= 4096) {
                            System.out.println("stalled");
                            System.out.flush();
                            try {
                                Thread.sleep(Long.MAX_VALUE);
                            } catch (InterruptedException e) {
                                throw new IOException(e);
                            }
                        }
                        int n = super.read(b, off, Math.min(len, 4096 - given));
                        given += Math.max(n, 0);
                        return n;
                    }
                };
            }
        };
        loader.loadClass("qor.natives.QorNatives").getMethod("hostSupportPath").invoke(null);
        fail("the stalled extraction returned");
    }

    private static void hold() throws Exception {
        QorNatives.loadHostSupport();
        System.out.println("holding " + QorNatives.hostSupportPath());
        System.out.flush();
        while (System.in.read() >= 0) {
            // until the test closes standard input
        }
    }
}
