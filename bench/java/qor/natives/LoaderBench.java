package qor.natives;

/**
 * One JVM's figure for tools/bench-loader.sh: the time of one load of the host support
 * library, in milliseconds, from the first call in a fresh JVM.
 *   LoaderBench loader     QorNatives.loadHostSupport() (the cache as the script left it)
 *   LoaderBench system F   System.load(F), the same file already on disk
 */
public final class LoaderBench {
    public static void main(String[] args) {
        long start = System.nanoTime();
        if (args[0].equals("loader")) {
            QorNatives.loadHostSupport();
        } else {
            System.load(args[1]);
        }
        long end = System.nanoTime();
        System.out.printf("%.2f%n", (end - start) / 1e6);
    }
}
