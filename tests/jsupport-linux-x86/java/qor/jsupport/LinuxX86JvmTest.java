package qor.jsupport;

import static qor.testsupport.Checks.*;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.HexFormat;

/**
 * Runs a Linux x86 host support library on a real JVM.
 * Usage: LinuxX86JvmTest amd64|i386 /path/to/library.so
 * Needs the statfs/ioperm shim preloaded and QOR_FAKE_DIR naming a writable directory.
 * Prints one line per failed check, then "N passed, N failed"; exits 1 on any failure.
 */
public final class LinuxX86JvmTest {
    private static boolean amd64;
    private static Path fakeDir;

    public static void main(String[] args) throws Exception {
        if (args.length != 2 || !(args[0].equals("amd64") || args[0].equals("i386"))) {
            System.out.println("usage: LinuxX86JvmTest amd64|i386 library.so");
            System.exit(2);
        }
        amd64 = args[0].equals("amd64");
        String dir = System.getenv("QOR_FAKE_DIR");
        if (dir == null) {
            System.out.println("QOR_FAKE_DIR is not set (and the shim must be preloaded)");
            System.exit(2);
        }
        fakeDir = Files.createDirectories(Path.of(dir));
        System.load(new File(args[1]).getAbsolutePath());

        diskArithmetic();
        diskFailures();
        realRootFileSystem();
        pathBytes();
        ioperm();
        flagAndAbsentNatives();

        finish();
    }

    private static final boolean TOTAL = true;
    private static final boolean AVAILABLE = false;

    private static long query(boolean total, String path) {
        return total ? JSupport.native_getDiskKBTotal(path) : JSupport.native_getDiskKBAvailable(path);
    }

    /** A faked file system: /qor-fake/blocks/bavail/bsize. */
    private static String fake(long blocks, long bavail, long bsize) {
        return "/qor-fake/" + blocks + "/" + bavail + "/" + bsize;
    }

    private static void diskArithmetic() {
        // what, query, path, expected on x86-64, expected on i386
        Object[][] cases = {
            {"1023 blocks available", AVAILABLE, fake(5_000_000, 1023, 65536), 0L, 0L},
            {"1024 blocks available", AVAILABLE, fake(5_000_000, 1024, 65536), 65536L, 65536L},
            {"2,621,439 blocks of 4096", TOTAL, fake(2_621_439, 0, 4096), 10_481_664L, 10_481_664L},
            // 1,000,001,000 needs 30 significant bits: single precision rounds it.
            {"quotient 1,000,001 of 1000-byte blocks", TOTAL, fake(1_000_001L * 1024 + 1023, 0, 1000),
                1_000_001_024L, 1_000_001_000L},
            {"2^30 blocks of 4096 (4 TiB)", TOTAL, fake(1L << 30, 0, 4096), 4_294_967_296L, 4_294_967_295L},
            {"just below 4 TiB", TOTAL, fake((1L << 30) - 1024, 0, 4096), 4_294_963_200L, 4_294_963_200L},
            // The quotient 2^24 + 1 rounds to 2^24 in single precision. Its block count does not
            // fit the 32-bit statfs, which fails, so i386 reports 0.
            {"quotient 16,777,217 of 4096-byte blocks", TOTAL, fake(16_777_217L * 1024, 0, 4096),
                68_719_476_736L, 0L},
            {"total reads f_blocks", TOTAL, fake(3072, 2048, 4096), 12_288L, 12_288L},
            {"available reads f_bavail", AVAILABLE, fake(3072, 2048, 4096), 8192L, 8192L},
        };
        for (Object[] c : cases) {
            long expected = (Long) (amd64 ? c[3] : c[4]);
            check("disk " + c[0], expected, query((Boolean) c[1], (String) c[2]));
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
        long minusOne = amd64 ? -1L : 0xFFFF_FFFFL;
        long minusEight = amd64 ? -8L : 0xFFFF_FFF8L;
        long intMin = amd64 ? (long) Integer.MIN_VALUE : 0x8000_0000L;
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

    private static void flagAndAbsentNatives() {
        check("isQORHardware", false, JSupport.native_isQORHardware());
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
}
