package qor.omegapio;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Figures for libqoromegapiox86win.so with its simulated board in a real JVM, natively.
 * Prints figures only. Run by tools/bench-linux.sh:
 *   LinuxBench stop RUNS                 native_cleanup's duration (QOR_SIM_NO_INTERRUPTS as set)
 *   LinuxBench pacing CHANNELS SECONDS CSV   output steps per second (QOR_SIM_CSV=CSV)
 *   LinuxBench convert                   native_queueData against System.arraycopy
 */
public final class LinuxBench {
    private LinuxBench() {}

    public static void main(String[] args) throws Exception {
        switch (args.length > 0 ? args[0] : "") {
            case "stop" -> stop(Integer.parseInt(args[1]));
            case "pacing" -> pacing(Integer.parseInt(args[1]), Double.parseDouble(args[2]), Path.of(args[3]));
            case "convert" -> convert();
            default -> {
                System.out.println("usage: LinuxBench stop RUNS | pacing CHANNELS SECONDS CSV | convert");
                System.exit(2);
            }
        }
    }

    private static int startAll(int channels) {
        return OmegaPIO.native_init(channels, 1, 1, 1, 1, 1, 1, 1, 1);
    }

    private static double median(double[] values) {
        double[] v = values.clone();
        Arrays.sort(v);
        int n = v.length;
        return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    private static double max(double[] values) {
        return Arrays.stream(values).max().orElse(0);
    }

    /** native_cleanup after a start with 8 channels playing, at varied points of the thread's wait. */
    private static void stop(int runs) throws Exception {
        boolean silent = "1".equals(System.getenv("QOR_SIM_NO_INTERRUPTS"));
        int[] block = new int[100];
        double[] ms = new double[runs];
        for (int r = 0; r < runs; r++) {
            if (startAll(8) != 0) throw new IllegalStateException("start failed");
            for (int b = 0; b < 31; b++) {
                for (int c = 0; c < 8; c++) OmegaPIO.native_queueData(c, block);
            }
            Thread.sleep(30 + r % 7 * 10);
            long t = System.nanoTime();
            OmegaPIO.native_cleanup();
            ms[r] = (System.nanoTime() - t) / 1e6;
        }
        System.out.printf("stop latency, %s: median %.2f ms, max %.2f ms over %d runs%n",
                          silent ? "no interrupts" : "interrupts at 4000 Hz", median(ms), max(ms), runs);
    }

    /**
     * Channel 0 kept between 31 and 35 blocks of 100 samples (no hold, no catch-up) for
     * one second of settling and `seconds` more. Steps are channel 0's values in the CSV, on
     * the simulator's clock; interrupts due are 4000 per second of that span, so waits lost
     * are those minus 20 per step.
     */
    private static void pacing(int channels, double seconds, Path csv) throws Exception {
        int[] block = new int[100];
        Arrays.fill(block, 1000);
        if (startAll(channels) != 0) throw new IllegalStateException("start failed");
        long end = System.nanoTime() + (long) ((1.0 + seconds) * 1e9);
        boolean ranDry = false;
        for (boolean first = true; System.nanoTime() < end; first = false) {
            if (!first && OmegaPIO.native_queueLevel() == 0) ranDry = true;
            while (OmegaPIO.native_queueLevel() < 35) {
                for (int c = 0; c < channels; c++) OmegaPIO.native_queueData(c, block);
            }
            Thread.sleep(100);
        }
        OmegaPIO.native_cleanup();

        List<Double> times = new ArrayList<>();
        for (String line : Files.readAllLines(csv, StandardCharsets.US_ASCII)) {
            String[] cols = line.split(",");
            if (cols.length == 3 && cols[1].equals("0")) times.add(Double.parseDouble(cols[0]));
        }
        times.remove(times.size() - 1);  // the stop's 0.0
        double first = times.get(0) + 1.0;
        List<Double> window = times.stream().filter(t -> t >= first).toList();
        double span = window.get(window.size() - 1) - window.get(0);
        int steps = window.size() - 1;
        double due = span * 4000.0;
        double lost = due - 20.0 * steps;
        System.out.printf("pacing, %d channel%s over %.1f s: %.2f steps/s (nominal 200); "
                          + "signalled waits lost %.0f of %.0f interrupts due (%.2f%%)%s%n",
                          channels, channels == 1 ? "" : "s", span, steps / span, lost, due,
                          100.0 * lost / due, ranDry ? " [queue ran dry]" : "");
    }

    /**
     * Median per call of native_queueData for one block of n samples, against copying the
     * same int[] with System.arraycopy into a new array (the library also fills a new block)
     * and into a warm one. The board is stopped while a call is timed; a start and a stop
     * free the queued block after each call (untimed), so the heap reuses its memory as in
     * a stream, where played blocks are freed all the time.
     */
    private static void convert() {
        int[][] sizes = {{1024, 2000}, {65536, 400}, {1048576, 40}};
        long sink = 0;
        for (int round = 0; round < 2; round++) {  // the first round warms the JIT up
            for (int[] size : sizes) {
                int n = size[0];
                int reps = size[1];
                int[] samples = new int[n];
                for (int i = 0; i < n; i++) samples[i] = (int) (i * 2_654_435_761L);
                int[] warm = new int[n];
                double[] queue = new double[reps];
                double[] fresh = new double[reps];
                double[] copy = new double[reps];
                for (int r = 0; r < reps; r++) {
                    long t = System.nanoTime();
                    OmegaPIO.native_queueData(0, samples);
                    queue[r] = System.nanoTime() - t;

                    t = System.nanoTime();
                    int[] target = new int[n];
                    System.arraycopy(samples, 0, target, 0, n);
                    fresh[r] = System.nanoTime() - t;
                    sink += target[r % n];

                    t = System.nanoTime();
                    System.arraycopy(samples, 0, warm, 0, n);
                    copy[r] = System.nanoTime() - t;
                    sink += warm[(r * 31) % n];
                    freeQueued();
                }
                if (round == 1) {
                    double q = median(queue);
                    double f = median(fresh);
                    double w = median(copy);
                    System.out.printf("conversion, %7d samples: native_queueData %.1f us (%.2f ns/sample); "
                                      + "new int[] + arraycopy %.1f us (x%.2f); arraycopy to warm array "
                                      + "%.1f us (x%.2f)%n",
                                      n, q / 1e3, q / n, f / 1e3, q / f, w / 1e3, q / w);
                }
            }
        }
        if (sink == 42) System.out.println();
    }

    private static void freeQueued() {
        startAll(8);
        OmegaPIO.native_cleanup();
    }
}
