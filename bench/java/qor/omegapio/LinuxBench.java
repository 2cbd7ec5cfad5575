package qor.omegapio;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * Figures for libqoromegapiox86win.so with its simulated board in a real JVM, natively.
 * Prints figures only. Run by tools/bench-linux.sh:
 *   LinuxBench stop RUNS                 native_cleanup's duration (QOR_SIM_NO_INTERRUPTS as set)
 *   LinuxBench pacing CHANNELS SECONDS CSV   output steps per second (QOR_SIM_CSV=CSV)
 *   LinuxBench convert TSV               native_queueData against System.arraycopy, in this
 *                                        JVM; one line per block size appended to TSV
 *   LinuxBench convert-summary TSV       the median ratio of several JVMs' lines, and its spread
 */
public final class LinuxBench {
    private LinuxBench() {}

    public static void main(String[] args) throws Exception {
        switch (args.length > 0 ? args[0] : "") {
            case "stop" -> stop(Integer.parseInt(args[1]));
            case "pacing" -> pacing(Integer.parseInt(args[1]), Double.parseDouble(args[2]), Path.of(args[3]));
            case "convert" -> convert(Path.of(args[1]));
            case "convert-summary" -> convertSummary(Path.of(args[1]));
            default -> {
                System.out.println("usage: LinuxBench stop RUNS | pacing CHANNELS SECONDS CSV | convert TSV"
                                   + " | convert-summary TSV");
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
     * One JVM's cost per call of native_queueData for one block of n samples, against copying
     * the same int[] with System.arraycopy into a new array (the library also fills a new
     * block) and into a warm one. The library's calls and the new array's copies alternate as
     * library, copy, copy, library, so that both meet the same moments of the machine and of
     * the JVM's heap; a repetition's ratio is that of its two pairs, a size's ratio the median
     * of those, its times the medians of the calls. A round of the same calls first warms the
     * JIT up. The board is stopped while a call is timed; a start and a stop free the queued
     * block after each call (untimed), so the heap reuses its memory as in a stream, where
     * played blocks are freed all the time. Run with the heap's pages touched beforehand
     * (bench-linux.sh), as a long-running JVM's are: otherwise a new array's cost is the first
     * touch of its pages, which differs from JVM to JVM. Appends a line per size to `out`:
     * samples, the three medians in ns, the two ratios.
     */
    private static void convert(Path out) throws Exception {
        int[][] sizes = {{1024, 2000}, {65536, 1000}, {1048576, 100}};
        long sink = 0;
        StringBuilder lines = new StringBuilder();
        for (int[] size : sizes) {
            int n = size[0];
            int reps = size[1];
            int[] samples = new int[n];
            for (int i = 0; i < n; i++) samples[i] = (int) (i * 2_654_435_761L);
            int[] warm = new int[n];
            double[] queue = new double[2 * reps];
            double[] fresh = new double[2 * reps];
            double[] copy = new double[reps];
            double[] ratio = new double[reps];
            double[] warmRatio = new double[reps];
            for (int round = 0; round < 2; round++) {  // the first round warms the JIT up
                for (int r = 0; r < reps; r++) {
                    // A start and a stop disturb the caches for the next few microseconds:
                    // an untimed copy after each, before the next timed call.
                    freeQueued();
                    System.arraycopy(samples, 0, warm, 0, n);
                    queue[2 * r] = timedQueue(samples);
                    freeQueued();
                    System.arraycopy(samples, 0, warm, 0, n);
                    long t = System.nanoTime();
                    sink += freshCopy(samples);
                    fresh[2 * r] = System.nanoTime() - t;
                    t = System.nanoTime();
                    sink += freshCopy(samples);
                    fresh[2 * r + 1] = System.nanoTime() - t;
                    queue[2 * r + 1] = timedQueue(samples);

                    t = System.nanoTime();
                    System.arraycopy(samples, 0, warm, 0, n);
                    copy[r] = System.nanoTime() - t;
                    sink += warm[(r * 31) % n];
                    double library = queue[2 * r] + queue[2 * r + 1];
                    ratio[r] = library / (fresh[2 * r] + fresh[2 * r + 1]);
                    warmRatio[r] = library / (2 * copy[r]);
                }
            }
            double q = median(queue);
            double f = median(fresh);
            double w = median(copy);
            double x = median(ratio);
            double xw = median(warmRatio);
            System.out.printf("conversion, %7d samples: native_queueData %.1f us (%.2f ns/sample); "
                              + "new int[] + arraycopy %.1f us (x%.2f); arraycopy to warm array "
                              + "%.1f us (x%.2f)%n",
                              n, q / 1e3, q / n, f / 1e3, x, w / 1e3, xw);
            lines.append(String.format(Locale.ROOT, "%d\t%.0f\t%.0f\t%.0f\t%.4f\t%.4f%n", n, q, f, w, x, xw));
        }
        Files.writeString(out, lines, StandardCharsets.US_ASCII, StandardOpenOption.CREATE,
                          StandardOpenOption.APPEND);
        if (sink == 42) System.out.println();
    }

    private static double timedQueue(int[] samples) {
        long t = System.nanoTime();
        OmegaPIO.native_queueData(0, samples);
        return System.nanoTime() - t;
    }

    /** System.arraycopy of `samples` into a new array; a value of it. */
    private static int freshCopy(int[] samples) {
        int[] target = new int[samples.length];
        System.arraycopy(samples, 0, target, 0, samples.length);
        return target[samples.length / 2];
    }

    /**
     * Per block size, over the JVMs whose lines `tsv` holds: the median of their ratios with
     * the lowest and highest (the spread a single JVM's figure has), and the median times.
     */
    private static void convertSummary(Path tsv) throws Exception {
        Map<Integer, List<double[]>> bySize = new LinkedHashMap<>();
        for (String line : Files.readAllLines(tsv, StandardCharsets.US_ASCII)) {
            String[] cols = line.split("\t");
            double[] v = Arrays.stream(cols).mapToDouble(Double::parseDouble).toArray();
            bySize.computeIfAbsent((int) v[0], k -> new ArrayList<>()).add(v);
        }
        for (var entry : bySize.entrySet()) {
            int n = entry.getKey();
            List<double[]> runs = entry.getValue();
            double[] q = runs.stream().mapToDouble(v -> v[1]).toArray();
            double[] f = runs.stream().mapToDouble(v -> v[2]).toArray();
            double[] w = runs.stream().mapToDouble(v -> v[3]).toArray();
            double[] x = runs.stream().mapToDouble(v -> v[4]).toArray();
            double[] xw = runs.stream().mapToDouble(v -> v[5]).toArray();
            double mx = median(x);
            double mxw = median(xw);
            System.out.printf("conversion, %7d samples, median of %d JVMs: native_queueData %.1f us (%.2f ns/sample);"
                              + " new int[] + arraycopy %.1f us, ratio %.2f (%.2f to %.2f, %+.0f%% to %+.0f%%);"
                              + " arraycopy to warm array %.1f us, ratio %.2f (%.2f to %.2f)%n",
                              n, runs.size(), median(q) / 1e3, median(q) / n, median(f) / 1e3, mx, min(x), max(x),
                              100 * (min(x) / mx - 1), 100 * (max(x) / mx - 1), median(w) / 1e3, mxw, min(xw),
                              max(xw));
        }
    }

    private static double min(double[] values) {
        return Arrays.stream(values).min().orElse(0);
    }

    private static void freeQueued() {
        startAll(8);
        OmegaPIO.native_cleanup();
    }
}
