package qor.testsupport;

/**
 * Checks of our JVM tests: one line per failed check, then "N passed, N failed" from
 * finish(), which exits 1 on any failure.
 */
public final class Checks {
    private static int passed;
    private static int failed;

    private Checks() {}

    public static void pass() {
        passed++;
    }

    public static void fail(String what) {
        failed++;
        System.out.println("FAIL " + what);
    }

    public static void check(String what, Object expected, Object actual) {
        if (expected.equals(actual)) {
            pass();
        } else {
            fail(what + ": expected " + expected + ", got " + actual);
        }
    }

    public static void checkTrue(String what, boolean condition, String detail) {
        if (condition) {
            pass();
        } else {
            fail(what + ": " + detail);
        }
    }

    public static void finish() {
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
