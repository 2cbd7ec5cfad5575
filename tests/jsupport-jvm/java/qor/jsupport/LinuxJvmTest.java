package qor.jsupport;

import static qor.testsupport.Checks.*;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.Random;

/**
 * Runs a Linux host support library in a real JVM of its own architecture.
 * Usage: LinuxJvmTest amd64|i386|eabi|eabihf|aarch64 library.so [refused.so...]
 * Needs the statfs/ioperm/port shim preloaded and QOR_FAKE_DIR naming a writable directory.
 * Libraries after the first (the ARM builds: those of other ABIs) must be refused by this JVM.
 * Prints one line per failed check, then "N passed, N failed"; exits 1 on any failure.
 */
public final class LinuxJvmTest {
    /** How a build reads and writes a port. */
    private enum Ports {
        INSTRUCTIONS,  // the x86 instructions in the native: nothing a JVM test can fake
        C_LIBRARY,     // calls into the C library, which the shim fakes for marked ports
        NONE           // no port I/O on the platform: refused, and reads give 0xFF
    }

    /** What tells the builds apart in their results. */
    private enum Build {
        //       result bits, single precision, ARM (the hardware flag), ports
        AMD64(64, true, false, Ports.INSTRUCTIONS),
        I386(32, false, false, Ports.INSTRUCTIONS),
        EABI(32, true, true, Ports.C_LIBRARY),
        EABIHF(32, true, true, Ports.C_LIBRARY),
        AARCH64(64, true, true, Ports.NONE);

        final int resultBits;
        final boolean singlePrecision;
        final boolean arm;
        final Ports ports;

        Build(int resultBits, boolean singlePrecision, boolean arm, Ports ports) {
            this.resultBits = resultBits;
            this.singlePrecision = singlePrecision;
            this.arm = arm;
            this.ports = ports;
        }
    }

    private static Build build;
    private static Path fakeDir;

    public static void main(String[] args) throws Exception {
        try {
            build = Build.valueOf(args[0].toUpperCase());
        } catch (RuntimeException e) {
            build = null;
        }
        if (build == null || args.length < 2) {
            System.out.println(
                "usage: LinuxJvmTest amd64|i386|eabi|eabihf|aarch64 library.so [refused.so...]");
            System.exit(2);
        }
        String dir = System.getenv("QOR_FAKE_DIR");
        if (dir == null) {
            System.out.println("QOR_FAKE_DIR is not set (and the shim must be preloaded)");
            System.exit(2);
        }
        fakeDir = Files.createDirectories(Path.of(dir));
        System.load(new File(args[1]).getAbsolutePath());

        diskArithmetic();
        diskRounding();
        diskFailures();
        realRootFileSystem();
        pathBytes();
        if (build.ports == Ports.NONE) {
            noPortIo();
        } else {
            ioperm();
        }
        if (build.ports == Ports.C_LIBRARY) {
            portWrites();
            portReads();
        }
        flagAndAbsentNatives();
        for (int i = 2; i < args.length; i++) {
            refused(new File(args[i]));
        }

        finish();
    }

    private static final boolean TOTAL = true;
    private static final boolean AVAILABLE = false;
    private static final long SATURATED = 0xFFFF_FFFFL;

    private static long query(boolean total, String path) {
        return total ? JSupport.native_getDiskKBTotal(path) : JSupport.native_getDiskKBAvailable(path);
    }

    /** A faked file system: /qor-fake/blocks/bavail/bsize. */
    private static String fake(long blocks, long bavail, long bsize) {
        return "/qor-fake/" + blocks + "/" + bavail + "/" + bsize;
    }

    private static void diskArithmetic() {
        // what, query, path, expected on x86-64, on i386, on ARM
        Object[][] cases = {
            {"1023 blocks available", AVAILABLE, fake(5_000_000, 1023, 65536), 0L, 0L, 0L},
            {"1024 blocks available", AVAILABLE, fake(5_000_000, 1024, 65536), 65536L, 65536L, 65536L},
            {"2,621,439 blocks of 4096", TOTAL, fake(2_621_439, 0, 4096), 10_481_664L, 10_481_664L,
                10_481_664L},
            // 1,000,001,000 needs 30 significant bits: single precision rounds it.
            {"quotient 1,000,001 of 1000-byte blocks", TOTAL, fake(1_000_001L * 1024 + 1023, 0, 1000),
                1_000_001_024L, 1_000_001_000L, 1_000_001_024L},
            // 2^30 + 64: halfway between two single-precision neighbours, to the even one.
            {"tie to even, down (65281 x 16448)", TOTAL, fake(65_281L * 1024, 0, 16448),
                1_073_741_824L, 1_073_741_888L, 1_073_741_824L},
            // The block size is itself halfway (2^28 + 48, steps of 32) and goes up to even.
            {"tie to even, up (4 x 268,435,504)", TOTAL, fake(4 * 1024, 0, 268_435_504),
                1_073_742_080L, 1_073_742_016L, 1_073_742_080L},
            // 4 x 1,073,741,799 rounds up to 2^32 in single precision: over the 32-bit limit.
            {"product rounded up to 2^32", TOTAL, fake(4 * 1024, 0, 1_073_741_799),
                4_294_967_296L, 4_294_967_196L, SATURATED},
            {"2^30 blocks of 4096 (4 TiB)", TOTAL, fake(1L << 30, 0, 4096), 4_294_967_296L, SATURATED,
                SATURATED},
            {"just below 4 TiB", TOTAL, fake((1L << 30) - 1024, 0, 4096), 4_294_963_200L, 4_294_963_200L,
                4_294_963_200L},
            // The quotient 2^24 + 1 rounds to 2^24 in single precision. Its block count does not
            // fit the 32-bit statfs, which fails, so the 32-bit builds report 0.
            {"quotient 16,777,217 of 4096-byte blocks", TOTAL, fake(16_777_217L * 1024, 0, 4096),
                68_719_476_736L, 0L, 0L},
            // 2^30 x 2^34 = 2^64 KB: past the 64-bit limit, saturated (read as a Java long, -1).
            {"product of 2^64 saturates (2^40 blocks of 2^34 bytes)", TOTAL,
                fake(1L << 40, 0, 1L << 34), -1L, 0L, 0L},
            {"total reads f_blocks", TOTAL, fake(3072, 2048, 4096), 12_288L, 12_288L, 12_288L},
            {"available reads f_bavail", AVAILABLE, fake(3072, 2048, 4096), 8192L, 8192L, 8192L},
        };
        // AArch64 works them out as x86-64 does: its long is 64 bits too.
        int column = build.resultBits == 64 ? 3 : build.singlePrecision ? 5 : 4;
        for (Object[] c : cases) {
            check("disk " + c[0], c[column], query((Boolean) c[1], (String) c[2]));
        }
    }

    /** The kilobytes of `blocks` blocks of `bsize` bytes as this build works them out. */
    private static long expectedKB(long blocks, long bsize) {
        long quotient = blocks >>> 10;
        long kb = build.singlePrecision ? (long) ((float) quotient * (float) bsize) : quotient * bsize;
        return build.resultBits == 32 && kb > SATURATED ? SATURATED : kb;
    }

    /** Operands over every exponent of the block size, against Java's own IEEE arithmetic. */
    private static void diskRounding() {
        Random random = new Random(20240314);
        int mismatches = 0;
        for (int i = 0; i < 300 && mismatches < 5; i++) {
            long blocks = random.nextInt() & 0xFFFF_FFFFL;
            long bsize = Math.max(1, (random.nextInt() >>> 1) >>> random.nextInt(31));
            long expected = expectedKB(blocks, bsize);
            long got = query(TOTAL, fake(blocks, 0, bsize));
            if (got != expected) {
                mismatches++;
                check("disk " + blocks + " blocks of " + bsize, expected, got);
            } else {
                pass();
            }
        }
    }

    private static void diskFailures() {
        String[] paths = {"/qor-fake/fail", "/nonexistent-qor-dir/none", "", null};
        for (String path : paths) {
            for (boolean total : new boolean[] {TOTAL, AVAILABLE}) {
                check("disk " + (total ? "total" : "available") + " of failing path " + path, 0L,
                      query(total, path));
            }
        }
    }

    /** The real root: what the library reports against what the JVM's own statvfs reports. */
    private static void realRootFileSystem() {
        File root = new File("/");
        long total = JSupport.native_getDiskKBTotal("/");
        long available = JSupport.native_getDiskKBAvailable("/");
        long jvmTotalKB = root.getTotalSpace() / 1024;
        // Up to 1023 blocks of up to 64 KiB fall to the division.
        checkTrue("real / total", total > 0 && total <= jvmTotalKB && jvmTotalKB - total < 1023L * 64,
                  "library " + total + " KB, JVM " + jvmTotalKB + " KB");
        checkTrue("real / available", available >= 0 && available <= total,
                  "available " + available + " KB of " + total + " KB");
    }

    /** The path reaches statfs as the JVM's modified UTF-8, U+0000 as C0 80 and not cut short. */
    private static void pathBytes() throws Exception {
        String prefix = fake(1024, 1024, 4096) + "/";
        String path = prefix + "\u00e9\u4e2d\u0000\ud83d\ude00z";
        byte[] tail = {(byte) 0xC3, (byte) 0xA9, (byte) 0xE4, (byte) 0xB8, (byte) 0xAD, (byte) 0xC0,
                       (byte) 0x80, (byte) 0xED, (byte) 0xA0, (byte) 0xBD, (byte) 0xED, (byte) 0xB8,
                       (byte) 0x80, 'z'};
        byte[] head = prefix.getBytes(StandardCharsets.US_ASCII);
        byte[] expected = Arrays.copyOf(head, head.length + tail.length);
        System.arraycopy(tail, 0, expected, head.length, tail.length);

        for (boolean total : new boolean[] {TOTAL, AVAILABLE}) {
            Files.deleteIfExists(fakeDir.resolve("statfs-path"));
            check("non-ASCII path result", 4096L, query(total, path));
            byte[] seen = Files.readAllBytes(fakeDir.resolve("statfs-path"));
            check("path bytes reaching statfs", HexFormat.of().formatHex(expected),
                  HexFormat.of().formatHex(seen));
        }
    }

    private static void ioperm() throws Exception {
        boolean wide = build == Build.AMD64;  // unsigned long is 64 bits
        long minusOne = wide ? -1L : 0xFFFF_FFFFL;
        long minusEight = wide ? -8L : 0xFFFF_FFF8L;
        long intMin = wide ? (long) Integer.MIN_VALUE : 0x8000_0000L;
        // what ioperm returns, from, num, turnOn, expected result, expected "from num turnOn"
        Object[][] cases = {
            {"0", 0x378, 8, true, true, "888 8 1"},
            {"-1", 0x378, 8, false, false, "888 8 0"},
            {"5", 0x3F8, 1, true, false, "1016 1 1"},
            {"0", -1, -8, true, true,
                Long.toUnsignedString(minusOne) + " " + Long.toUnsignedString(minusEight) + " 1"},
            {"0", Integer.MIN_VALUE, 1, false, true, Long.toUnsignedString(intMin) + " 1 0"},
        };
        for (Object[] c : cases) {
            Files.writeString(fakeDir.resolve("ioperm-result"), (String) c[0]);
            Files.deleteIfExists(fakeDir.resolve("ioperm-args"));
            String call = "ioperm(" + c[1] + ", " + c[2] + ", " + c[3] + ") with result " + c[0];
            check(call, c[4], JSupport.native_ioperm((Integer) c[1], (Integer) c[2], (Boolean) c[3]));
            Path args = fakeDir.resolve("ioperm-args");
            check(call + " arguments", c[5], Files.exists(args) ? Files.readString(args) : "(no call)");
        }
    }

    // ---- Port reads and writes (ARM: C library calls the shim fakes for marked ports) ----

    /** The marked ports: 0x378 stands by to show a port cut to 16 bits. */
    private static final int[] PORTS = {0x378, 0x379, 0x37A, 0x10378, -1};

    private static Path portFile(int port) {
        return fakeDir.resolve("port-" + Integer.toHexString(port));
    }

    private static void markPorts(int... bytes) throws Exception {
        for (int i = 0; i < PORTS.length; i++) {
            Files.write(portFile(PORTS[i]), new byte[] {(byte) bytes[i]});
        }
    }

    private static String portBytes() throws Exception {
        StringBuilder seen = new StringBuilder();
        for (int port : PORTS) {
            seen.append(HexFormat.of().formatHex(Files.readAllBytes(portFile(port)))).append(' ');
        }
        return seen.toString().trim();
    }

    private static void portWrites() throws Exception {
        // value, port, the marked ports' bytes afterwards (in the order of PORTS)
        Object[][] cases = {
            {0x1A5, 0x10378, "5a 5a 5a a5 5a"},
            {-1, 0x378, "ff 5a 5a 5a 5a"},
            {0x100, 0x37A, "5a 5a 00 5a 5a"},
            {0x42, -1, "5a 5a 5a 5a 42"},
        };
        for (Object[] c : cases) {
            markPorts(0x5A, 0x5A, 0x5A, 0x5A, 0x5A);
            JSupport.native_outb((Integer) c[0], (Integer) c[1]);
            check("outb(0x" + Integer.toHexString((Integer) c[0]) + ", 0x"
                  + Integer.toHexString((Integer) c[1]) + ")", c[2], portBytes());
        }
    }

    private static void portReads() throws Exception {
        markPorts(0x11, 0x80, 0x00, 0xFF, 0x7F);
        int[][] cases = {{0x10378, 255}, {0x378, 0x11}, {0x379, 128}, {0x37A, 0}, {-1, 127}};
        for (int[] c : cases) {
            check("inb(0x" + Integer.toHexString(c[0]) + ")", c[1], JSupport.native_inb(c[0]));
        }
        check("inb writes nothing", "11 80 00 ff 7f", portBytes());
    }

    /**
     * No port I/O (AArch64): every ioperm is refused without a call to the system, whatever
     * the shim would answer; reads give 0xFF; writes return (the shim has no ports to fake here).
     */
    private static void noPortIo() throws Exception {
        Files.writeString(fakeDir.resolve("ioperm-result"), "0");
        Object[][] cases = {{0x378, 8, true}, {0x378, 8, false}, {0, 65536, true}, {-1, -8, true}};
        for (Object[] c : cases) {
            Files.deleteIfExists(fakeDir.resolve("ioperm-args"));
            String call = "ioperm(" + c[0] + ", " + c[1] + ", " + c[2] + ")";
            boolean granted = JSupport.native_ioperm((Integer) c[0], (Integer) c[1], (Boolean) c[2]);
            check(call + " refused", false, granted);
            check(call + " asks nothing of the system", false,
                  Files.exists(fakeDir.resolve("ioperm-args")));
        }
        int[] ports = {0x378, 0x379, 0x37A, 0x10378, -1, 0};
        for (int port : ports) {
            check("inb(0x" + Integer.toHexString(port) + ")", 0xFF, JSupport.native_inb(port));
        }
        for (int port : ports) JSupport.native_outb(0xA5, port);
        pass();  // the writes returned
    }

    private static void flagAndAbsentNatives() {
        check("isQORHardware", build.arm, JSupport.native_isQORHardware());
        checkAbsent("setOSTime", () -> JSupport.native_setOSTime(2024, 3, 2, 12, 14, 30, 0, 250));
        checkAbsent("getMACAddr", JSupport::native_getMACAddr);
    }

    private static void checkAbsent(String what, Runnable call) {
        try {
            call.run();
            checkTrue("native_" + what + " absent", false, "the call returned");
        } catch (UnsatisfiedLinkError expected) {
            pass();
        }
    }

    /**
     * A library of another ABI: present, yet this JVM's loader refuses it at its ELF header,
     * which the loader reports as a file it cannot open, or for a 32-bit file in a 64-bit JVM
     * as the wrong ELF class (a missing symbol or symbol version would be reported as such).
     */
    private static void refused(File library) {
        String what = "library of another ABI " + library.getName();
        checkTrue(what + " exists", library.isFile() && library.canRead(), library.getPath());
        try {
            System.load(library.getAbsolutePath());
            checkTrue(what + " refused", false, library + " loaded");
        } catch (UnsatisfiedLinkError e) {
            String message = e.getMessage();
            System.out.println("refused " + library.getName() + ": " + message);
            boolean byHeader = message.contains("cannot open shared object file")
                               || message.contains("wrong ELF class");
            checkTrue(what + " refused by its header", byHeader, message);
        }
    }
}
