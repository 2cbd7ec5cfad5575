package qor.omegapio;

import static qor.testsupport.Checks.*;

import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.VarHandle;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

/**
 * Runs libqoromegapiox86win.so with its simulated board in a real JVM, through the test
 * copy of OmegaPIO (the library found on -Djava.library.path).
 * Usage: LinuxJvmTest stream CSV | input CSV | pace CSV | array | start-codes | stop
 *            | priority raised|refused | refused LIBRARY | recording REC CSV
 *            | recording-unwritable CSV | recording-killed REC | output-order DIR
 *            | fed-stream SECONDS | stream-for SECONDS | child ACTIONS
 * The CSV scenarios need QOR_SIM_CSV naming the same file, `recording` also
 * QOR_OMEGAPIO_RECORD naming REC. Prints one line per failed
 * check, then "N passed, N failed"; exits 1 on any failure.
 */
public final class LinuxJvmTest {
    public static void main(String[] args) throws Exception {
        String scenario = args.length > 0 ? args[0] : "";
        switch (scenario) {
            case "stream" -> stream(Path.of(args[1]));
            case "input" -> input(Path.of(args[1]));
            case "pace" -> pace(Path.of(args[1]));
            case "array" -> arrayWrittenDuringCalls();
            case "start-codes" -> startCodes();
            case "stop" -> stop();
            case "priority" -> priority(args[1].equals("raised"));
            case "refused" -> refused(new File(args[1]));
            case "recording" -> recording(Path.of(args[1]), Path.of(args[2]));
            case "recording-unwritable" -> recordingUnwritable(Path.of(args[1]));
            case "recording-killed" -> recordingKilled(Path.of(args[1]));
            case "stream-for" -> streamFor(Double.parseDouble(args[1]));
            case "output-order" -> outputOrder(Path.of(args[1]));
            case "fed-stream" -> fedStream(Double.parseDouble(args[1]));
            case "child" -> {
                child(args[1]);
                return;
            }
            default -> {
                System.out.println("usage: LinuxJvmTest stream CSV | input CSV | pace CSV | array"
                                   + " | start-codes | stop | priority raised|refused | refused LIBRARY"
                                   + " | recording REC CSV | recording-unwritable CSV | recording-killed REC"
                                   + " | output-order DIR | fed-stream SECONDS | stream-for SECONDS");
                System.exit(2);
            }
        }
        finish();
    }

    // ---- Checks and helpers --------------------------------------------------------------

    private static int init(int channels, double... factors) {
        double[] f = Arrays.copyOf(factors, 8);
        return OmegaPIO.native_init(channels, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
    }

    private static int level() {
        return OmegaPIO.native_queueLevel();
    }

    /** Waits until channel 0's queue holds `blocks`; false after `timeoutMs`. */
    private static boolean awaitLevel(int blocks, long timeoutMs) throws InterruptedException {
        long end = System.nanoTime() + timeoutMs * 1_000_000L;
        while (level() != blocks) {
            if (System.nanoTime() > end) return false;
            Thread.sleep(2);
        }
        return true;
    }

    /** Output is held: channel 0's queue keeps `blocks` for 400 ms (80 output steps). */
    private static void checkHeld(String what, int blocks) throws InterruptedException {
        check(what + ": queue level", blocks, level());
        Thread.sleep(400);
        check(what + ": queue level 400 ms later (held)", blocks, level());
    }

    /** The value the library must write for a sample: exact product in double, rounded once. */
    private static float converted(int sample, double factor) {
        return (float) ((double) sample * factor);
    }

    private static int[] filled(int count, int value) {
        int[] block = new int[count];
        Arrays.fill(block, value);
        return block;
    }

    /** One value of the simulator's CSV. */
    private record Written(double seconds, float value) {}

    /** The CSV by channel, in file order; checks the header and that time never decreases. */
    private static List<List<Written>> readCsv(Path csv) throws IOException {
        List<List<Written>> channels = new ArrayList<>();
        for (int c = 0; c < 8; c++) channels.add(new ArrayList<>());
        List<String> lines = Files.readAllLines(csv, StandardCharsets.US_ASCII);
        check("CSV header", "time_s,channel,value", lines.isEmpty() ? "(empty file)" : lines.get(0));
        double last = -1;
        int badLines = 0;
        for (String line : lines.subList(Math.min(1, lines.size()), lines.size())) {
            String[] cols = line.split(",");
            int channel = cols.length == 3 ? Integer.parseInt(cols[1]) : -1;
            if (channel < 0 || channel > 7) {
                badLines++;
                continue;
            }
            double seconds = Double.parseDouble(cols[0]);
            if (seconds < last) badLines++;
            last = seconds;
            channels.get(channel).add(new Written(seconds, parseC(cols[2])));
        }
        check("CSV lines well formed, time never decreasing", 0, badLines);
        return channels;
    }

    /** A float printed by C's %.9g, infinities included. */
    private static float parseC(String text) {
        return switch (text) {
            case "inf" -> Float.POSITIVE_INFINITY;
            case "-inf" -> Float.NEGATIVE_INFINITY;
            default -> Float.parseFloat(text);
        };
    }

    /** Compares values bit for bit (so -0.0 differs from 0.0); names the first difference. */
    private static void checkValues(String what, List<Float> expected, List<Written> written) {
        int n = Math.min(expected.size(), written.size());
        int first = -1;
        for (int i = 0; i < n && first < 0; i++) {
            if (Float.floatToRawIntBits(expected.get(i)) != Float.floatToRawIntBits(written.get(i).value())) {
                first = i;
            }
        }
        if (first < 0 && expected.size() == written.size()) {
            pass();
            return;
        }
        if (first >= 0) {
            fail(what + ": value " + first + " expected " + expected.get(first) + ", written "
                 + written.get(first).value());
        } else {
            fail(what + ": " + written.size() + " values written, " + expected.size() + " expected");
        }
    }

    // ---- Stream: values, order, holds ----------------------------------------------------

    /**
     * Per channel a factor and samples whose converted value differs when the product is
     * rounded in x87 extended precision before the float (found by search), and for the
     * last channel products beyond the float range.
     */
    private static final double[] STREAM_FACTORS = {0.1, -1.0 / 3.0, 1e-3, 10.0 / 7.0, 2.5e-4, 1e30};
    private static final int[][] ROUNDING_SAMPLES = {
        {-1028545480}, {94803645}, {2100523625}, {-116275628}, {2142257625},
        {1_000_000_000, -2_000_000_000, 3},
    };
    private static final int STREAM_CHANNELS = STREAM_FACTORS.length;
    private static final int SHORT_CHANNEL = STREAM_CHANNELS - 1;

    /** Blocks queued on each channel, in order, and the values they must give. */
    private static final List<List<Float>> queuedValues = new ArrayList<>();

    private static void queue(int channel, int[] samples) {
        for (int s : samples) queuedValues.get(channel).add(converted(s, STREAM_FACTORS[channel]));
        OmegaPIO.native_queueData(channel, samples);
    }

    /**
     * Phase 1 block b of a channel: sizes 0 to 6 in a rotation of the channel's own, wide
     * values; one block holds the channel's rounding samples and edge values.
     */
    private static int[] phase1Block(int channel, int b, long[] seed) {
        int[] block = new int[(b + 2 * channel) % 7];
        for (int i = 0; i < block.length; i++) {
            seed[0] = seed[0] * 6364136223846793005L + 1442695040888963407L;
            block[i] = (int) (seed[0] >>> 32);
        }
        if (b < 7 && block.length == 6) {  // once per channel
            int[] special = ROUNDING_SAMPLES[channel];
            int[] edges = {0, 16_777_217, -16_777_219, Integer.MIN_VALUE, Integer.MAX_VALUE};
            for (int i = 0; i < block.length; i++) {
                block[i] = i < special.length ? special[i] : edges[(i - special.length) % edges.length];
            }
        }
        return block;
    }

    /**
     * Six channels with different factors in three phases: (1) 35 blocks each of sizes 0 to 6,
     * held until the 31st block of a channel; all run dry at the same step. (2) channels 0-4
     * get 31 blocks of 5 samples, the last channel 30 of 2: it runs dry at step 61, when
     * channel 0 has taken its 13th block, and the hold keeps 18 blocks queued. (3) the last
     * channel gets the 90 samples the others still have, held until its 31st (empty) block.
     * Every queued value must be in the CSV, in order, then the stop's 0.0.
     */
    private static void stream(Path csv) throws Exception {
        for (int c = 0; c < 8; c++) queuedValues.add(new ArrayList<>());
        check("start", 0, init(STREAM_CHANNELS, STREAM_FACTORS));
        check("level right after the start", 0, level());

        long[] seed = {42};
        for (int b = 0; b < 30; b++) {
            for (int c = 0; c < STREAM_CHANNELS; c++) queue(c, phase1Block(c, b, seed));
        }
        checkHeld("phase 1, 30 blocks per channel", 30);
        for (int b = 30; b < 35; b++) {
            for (int c = 0; c < STREAM_CHANNELS; c++) queue(c, phase1Block(c, b, seed));
        }
        checkTrue("phase 1 plays out", awaitLevel(0, 5000), "level " + level());
        Thread.sleep(300);
        int phase1Ch0 = queuedValues.get(0).size();

        for (int b = 0; b < 30; b++) queue(SHORT_CHANNEL, filled(2, -7 * b));
        for (int b = 0; b < 30; b++) {
            for (int c = 0; c < SHORT_CHANNEL; c++) queue(c, filled(5, 1000 * c + b));
        }
        checkHeld("phase 2 after the underrun of phase 1, 30 blocks per channel", 30);
        for (int c = 0; c < SHORT_CHANNEL; c++) queue(c, filled(5, 1000 * c + 30));
        checkTrue("phase 2: the last channel runs dry with 18 blocks left on channel 0",
                  awaitLevel(18, 5000), "level " + level());
        checkHeld("phase 2 underrun", 18);

        for (int b = 0; b < 30; b++) queue(SHORT_CHANNEL, filled(3, 100 + b));
        checkHeld("phase 3, 30 blocks on the dry channel", 18);
        queue(SHORT_CHANNEL, new int[0]);
        checkTrue("phase 3 plays out", awaitLevel(0, 5000), "level " + level());
        Thread.sleep(300);
        check("cleanup result", 0, OmegaPIO.native_cleanup());
        check("level after cleanup", 0, level());

        List<List<Written>> written = readCsv(csv);
        for (int c = 0; c < 8; c++) {
            List<Float> expected = new ArrayList<>(queuedValues.get(c));
            if (c < STREAM_CHANNELS) expected.add(0.0f);
            checkValues("channel " + c + " values in order", expected, written.get(c));
        }
        // The hold in phase 2: channel 0's 13th block ends, then nothing is written anywhere
        // until the release of phase 3.
        List<Written> ch0 = written.get(0);
        int lastBefore = phase1Ch0 + 13 * 5 - 1;
        if (ch0.size() > lastBefore + 1) {
            double from = ch0.get(lastBefore).seconds();
            double to = ch0.get(lastBefore + 1).seconds();
            checkTrue("phase 2 hold visible in the CSV", to - from >= 0.6,
                      String.format("channel 0 resumes %.3f s after its 13th block", to - from));
            long inHold = written.stream().flatMap(List::stream)
                .filter(w -> w.seconds() > from + 0.1 && w.seconds() < to).count();
            check("values written during the hold", 0L, inHold);
        }
    }

    // ---- Bad input, queue level, cycles --------------------------------------------------

    private static void input(Path csv) throws Exception {
        check("level before any start", 0, level());
        OmegaPIO.native_queueData(0, new int[] {1, 2});
        OmegaPIO.native_queueData(0, new int[] {3});
        check("blocks queued before a start are counted", 2, level());

        double factor = 1.5;
        check("start", 0, init(1, factor));
        check("level after the start (earlier blocks forgotten)", 0, level());

        OmegaPIO.native_queueData(0, null);
        for (int channel : new int[] {-1, 8, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
            OmegaPIO.native_queueData(channel, new int[] {99, 98});
        }
        check("null array and channels outside 0-7 queue nothing", 0, level());

        OmegaPIO.native_queueData(0, new int[0]);
        check("an empty array is a block", 1, level());
        int[] million = new int[1_000_000];
        for (int i = 0; i < million.length; i++) million[i] = (int) (i * 2_654_435_761L);
        OmegaPIO.native_queueData(0, million);
        check("a block of a million samples", 2, level());
        for (int b = 3; b <= 31; b++) {
            OmegaPIO.native_queueData(0, new int[] {b});
            if (b == 30) checkHeld("30 blocks", 30);
        }
        // The 31st block releases the hold: the next step, up to 5 ms away, may already have
        // taken the empty block (an emulated JVM leaves it time to).
        int released = level();
        checkTrue("31 blocks", released == 31 || released == 30, "level " + released);
        // The empty block and the big one are taken at the first two steps.
        checkTrue("level falls by the two blocks taken", awaitLevel(29, 2000), "level " + level());
        Thread.sleep(500);
        check("level while the big block plays", 29, level());
        check("cleanup result", 0, OmegaPIO.native_cleanup());
        check("level after cleanup", 0, level());

        // The big block's first values, then the stop's 0.0, and nothing on other channels.
        List<List<Written>> written = readCsv(csv);
        List<Written> ch0 = written.get(0);
        checkTrue("big block played for a while", ch0.size() >= 50, ch0.size() + " values");
        List<Float> expected = new ArrayList<>();
        for (int i = 0; i < Math.max(0, ch0.size() - 1); i++) expected.add(converted(million[i], factor));
        expected.add(0.0f);
        checkValues("big block's values, then 0.0", expected, ch0);
        for (int c = 1; c < 8; c++) check("values on channel " + c, 0, written.get(c).size());

        // Repeated start and stop cycles, blocks left queued each time.
        int failedCycles = 0;
        for (int cycle = 0; cycle < 25; cycle++) {
            if (init(8, 1, 1, 1, 1, 1, 1, 1, 1) != 0) failedCycles++;
            for (int c = 0; c < 8; c++) OmegaPIO.native_queueData(c, new int[] {cycle, c});
            if (OmegaPIO.native_cleanup() != 0 || level() != 0) failedCycles++;
        }
        check("start and stop cycles failed", 0, failedCycles);
    }

    // ---- Pace: never faster than the board's timer ----------------------------------------

    /**
     * One channel, 35 blocks queued at once (hold released, catch-up off), played for 3 s.
     * The simulated timer interrupts 4000 times a second from the start to the cleanup, and a
     * step takes 20 signalled waits: at most 200 values a second. Interrupts can be lost on a
     * loaded machine, never gained, so only the upper bound is firm; the lower one only shows
     * that something was measured.
     */
    private static void pace(Path csv) throws Exception {
        int queued = 0;
        long begin = System.nanoTime();
        check("start", 0, init(1, 1.0));
        for (int b = 0; b < 35; b++) {
            OmegaPIO.native_queueData(0, filled(40, b + 1));
            queued += 40;
        }
        Thread.sleep(3000);
        check("cleanup result", 0, OmegaPIO.native_cleanup());
        double seconds = (System.nanoTime() - begin) / 1e9;
        int written = readCsv(csv).get(0).size() - 1;  // the stop's 0.0 not counted
        double bound = 200 * seconds + 10;
        System.out.printf("pace: %d of %d values in %.2f s (bound %.0f)%n", written, queued, seconds, bound);
        checkTrue("values written at most 200 a second", written <= bound,
                  written + " values in " + String.format("%.2f s", seconds));
        checkTrue("values written at all", written >= 100, written + " values");
    }

    // ---- The array belongs to Java during the call -------------------------------------------

    private static final VarHandle INTS = MethodHandles.arrayElementVarHandle(int[].class);

    /**
     * A second Java thread counts up in element 0 of a 64k array while this one hands the
     * same array to native_queueData again and again; before each write it checks that the
     * element still holds its last write. A library that copied the elements back at the
     * release would put an older value over writes made during the call.
     */
    private static void arrayWrittenDuringCalls() throws Exception {
        int[] shared = new int[65536];
        boolean[] stop = {false};
        long[] overwritten = {0};
        long[] writes = {0};
        Thread writer = new Thread(() -> {
            int last = 0;
            while (!(boolean) STOP.getVolatile(stop, 0)) {
                if ((int) INTS.getVolatile(shared, 0) != last) overwritten[0]++;
                INTS.setVolatile(shared, 0, ++last);
                writes[0]++;
            }
        });
        writer.start();
        long end = System.nanoTime() + 3_000_000_000L;
        int calls = 0;
        while (System.nanoTime() < end) {
            check("start", 0, init(1, 1.0));
            for (int b = 0; b < 40; b++, calls++) OmegaPIO.native_queueData(1, shared);
            check("cleanup result", 0, OmegaPIO.native_cleanup());
        }
        STOP.setVolatile(stop, 0, true);
        writer.join();
        System.out.printf("array: %d calls, %d writes by the other thread, %d overwritten%n",
                          calls, writes[0], overwritten[0]);
        checkTrue("the other thread wrote during the calls", writes[0] > calls, writes[0] + " writes");
        check("writes overwritten by a call", 0L, overwritten[0]);
    }

    private static final VarHandle STOP = MethodHandles.arrayElementVarHandle(boolean[].class);

    // ---- Start codes and their lines, in child JVMs with their own environment -----------

    private static final String MSG_ALREADY = "Error: Already initialized, call apiCleanup first.\n";
    private static final String MSG_DRIVER = "Error: PIODA_DriverInit (OME-PIO-DA8 board missing?)\n";
    private static final String MSG_SEARCH = "Error: PIODA_SearchCard (OME-PIO-DA8 board missing?)\n";
    private static final String MSG_CHANNELS = "Error: Channel count above 8\n";

    private static void startCodes() throws Exception {
        // environment, actions, results, standard output
        Object[][] cases = {
            {Map.of(), "cleanup,init:8,init:3,cleanup,init:0,cleanup,cleanup,init:-1,cleanup",
                "0 0 1 0 0 0 0 0 0", MSG_ALREADY},
            {Map.of("QOR_SIM_DRIVER_FAIL", "1"), "init:1,init:1,cleanup", "2 2 0", MSG_DRIVER + MSG_DRIVER},
            {Map.of("QOR_SIM_NO_BOARD", "1"), "init:1,cleanup", "3 0", MSG_SEARCH},
            {Map.of("QOR_SIM_NO_BOARD", "0"), "init:1,cleanup", "0 0", ""},
            {Map.of(), "init:9,init:8,cleanup", "7 0 0", MSG_CHANNELS},
            // Set but empty: no recording, and no line about one.
            {Map.of("QOR_OMEGAPIO_RECORD", ""), "init:1,cleanup", "0 0", ""},
        };
        for (Object[] c : cases) {
            @SuppressWarnings("unchecked")
            Map<String, String> env = (Map<String, String>) c[0];
            String what = env + " " + c[1];
            String[] outcome = runChild(env, (String) c[1]);
            check(what + ": codes", c[2], outcome[0]);
            check(what + ": standard output", c[3], outcome[1]);
        }
    }

    /**
     * Runs `child ACTIONS` in a new JVM started as this one was; gives its results line and
     * its standard output.
     */
    private static String[] runChild(Map<String, String> env, String actions) throws Exception {
        return runChild(env, actions, null);
    }

    /** As above; with `output` not null the child's standard output goes into that file. */
    private static String[] runChild(Map<String, String> env, String actions, Path output) throws Exception {
        Process process = startChild(env, actions, output);
        byte[][] streams = new byte[2][];
        Thread errReader = new Thread(() -> streams[1] = readAll(process.getErrorStream()));
        errReader.start();
        streams[0] = readAll(process.getInputStream());
        errReader.join();
        int exit = process.waitFor();
        if (output != null) streams[0] = Files.readAllBytes(output);
        String err = new String(streams[1], StandardCharsets.UTF_8);
        String results = err.lines().filter(l -> l.startsWith("results:"))
            .map(l -> l.substring("results:".length()).trim()).findFirst()
            .orElse("(none; exit " + exit + ") " + err);
        return new String[] {results, new String(streams[0], StandardCharsets.UTF_8)};
    }

    /**
     * Starts `child ACTIONS` in a new JVM started as this one was, with `env` added; with
     * `output` not null its standard output goes into that file.
     */
    private static Process startChild(Map<String, String> env, String actions, Path output) throws IOException {
        List<String> command = new ArrayList<>(thisJvm());
        command.addAll(List.of("child", actions));
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.environment().remove("QOR_SIM_CSV");
        builder.environment().remove("QOR_OMEGAPIO_RECORD");
        builder.environment().putAll(env);
        if (output != null) builder.redirectOutput(output.toFile());
        return builder.start();
    }

    /**
     * This JVM's command line up to the main class: its options, and its own dynamic loader
     * where it was started through one (a JRE unpacked with its own C library), which
     * java.home/bin/java alone would not use.
     */
    private static List<String> thisJvm() throws IOException {
        byte[] line = Files.readAllBytes(Path.of("/proc/self/cmdline"));
        List<String> words = List.of(new String(line, StandardCharsets.UTF_8).split("\0"));
        return words.subList(0, words.indexOf(LinuxJvmTest.class.getName()) + 1);
    }

    private static byte[] readAll(InputStream in) {
        try (in; ByteArrayOutputStream out = new ByteArrayOutputStream()) {
            in.transferTo(out);
            return out.toByteArray();
        } catch (IOException e) {
            return new byte[0];
        }
    }

    /**
     * Eight channels fed without a pause for `seconds`, or until the JVM is killed: block b of
     * each holds the value b, so that a recording shows where values go missing. Prints
     * "streaming" on standard error once the start's hold has ended.
     */
    private static void streamFor(double seconds) throws Exception {
        check("start", 0, init(8, 1, 1, 1, 1, 1, 1, 1, 1));
        long end = System.nanoTime() + (long) (seconds * 1e9);
        int b = 0;
        while (System.nanoTime() < end) {
            // 31 to 33 blocks queued: past the start's hold, short of catch-up.
            for (; level() < 33; b++) {
                for (int c = 0; c < 8; c++) OmegaPIO.native_queueData(c, filled(20, b));
                if (b == 31) System.err.println("streaming");
            }
            Thread.sleep(5);
        }
        check("cleanup result", 0, OmegaPIO.native_cleanup());
    }

    /** Child JVM: runs the actions; results on standard error, standard output left to the library. */
    private static void child(String actions) {
        StringBuilder results = new StringBuilder("results:");
        for (String action : actions.split(",")) {
            if (action.equals("play-until-killed")) {
                playUntilKilled();
                continue;
            }
            if (action.startsWith("say:")) {  // a line of the application's own
                System.out.println(action.substring(4));
                continue;
            }
            if (action.equals("play")) {  // channel 0 released and played for 300 ms
                for (int b = 0; b < 31; b++) OmegaPIO.native_queueData(0, filled(10, b));
                try {
                    Thread.sleep(300);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                continue;
            }
            int result = action.startsWith("init:")
                ? init(Integer.parseInt(action.substring(5)), 1, 2, 3, 4, 5, 6, 7, 8)
                : OmegaPIO.native_cleanup();
            results.append(' ').append(result);
        }
        System.err.println(results);
        System.exit(0);
    }

    // ---- The library's own recording (QOR_OMEGAPIO_RECORD) ----------------------------------

    /** A '#' line of the recording: its kind, its time and its other fields. */
    private record Event(String kind, double seconds, String[] fields) {}

    private static double sinceStart(long nanos, long startNanos) {
        return (nanos - startNanos) / 1e9;
    }

    /**
     * Two channels: the start's hold until 31 blocks, catch-up turned on by 41 blocks on
     * channel 0 and off by a block queued at 29, an underrun of 300 ms and a refill. The
     * recording must hold the simulator's values, channel by channel, and the holds and
     * catch-up where this thread made them (the recording's clock starts inside native_init).
     */
    private static void recording(Path rec, Path csv) throws Exception {
        double[] factors = {0.5, -3.0};
        long beforeInit = System.nanoTime();
        check("start", 0, init(2, factors));
        long afterInit = System.nanoTime();
        int blocks = 0;
        for (int b = 0; b < 31; b++, blocks++) {
            for (int c = 0; c < 2; c++) OmegaPIO.native_queueData(c, filled(10, 100 * c + b));
        }
        long released = System.nanoTime();
        Thread.sleep(200);
        long catchUpOn = 0;
        for (int b = 31; level() <= 40; b++, blocks++) {
            catchUpOn = System.nanoTime();
            for (int c = 0; c < 2; c++) OmegaPIO.native_queueData(c, filled(10, 100 * c + b));
        }
        long catchUpOnDone = System.nanoTime();
        long end = System.nanoTime() + 5_000_000_000L;
        while (level() > 29 && System.nanoTime() < end) Thread.sleep(1);
        long catchUpOff = System.nanoTime();
        for (int c = 0; c < 2; c++) OmegaPIO.native_queueData(c, filled(10, 100 * c + 99));
        blocks++;
        long catchUpOffDone = System.nanoTime();
        checkTrue("runs dry", awaitLevel(0, 5000), "level " + level());
        Thread.sleep(300);
        long refill = System.nanoTime();
        for (int b = 0; b < 31; b++, blocks++) {
            for (int c = 0; c < 2; c++) OmegaPIO.native_queueData(c, filled(10, -b - 100 * c));
        }
        long refillDone = System.nanoTime();
        checkTrue("plays out", awaitLevel(0, 5000), "level " + level());
        Thread.sleep(200);
        check("cleanup result", 0, OmegaPIO.native_cleanup());

        List<String> lines = Files.readAllLines(rec, StandardCharsets.US_ASCII);
        check("recording header", "time_s,channel,value", lines.isEmpty() ? "(empty)" : lines.get(0));
        List<Event> events = new ArrayList<>();
        List<List<String>> values = new ArrayList<>();
        for (int c = 0; c < 8; c++) values.add(new ArrayList<>());
        double last = 0;
        int disorder = 0;
        for (String line : lines.subList(Math.min(1, lines.size()), lines.size())) {
            String[] cols = line.split(",");
            double seconds = Double.parseDouble(cols[line.startsWith("#") ? 1 : 0]);
            if (seconds < last) disorder++;
            last = seconds;
            if (line.startsWith("#")) {
                events.add(new Event(cols[0].substring(1), seconds,
                                     Arrays.copyOfRange(cols, 2, cols.length)));
            } else {
                values.get(Integer.parseInt(cols[1])).add(cols[2]);
            }
        }
        check("recording's time never decreases", 0, disorder);
        List<String> csvLines = Files.readAllLines(csv, StandardCharsets.US_ASCII);
        for (int c = 0; c < 8; c++) {
            List<String> simulated = new ArrayList<>();
            for (String line : csvLines.subList(1, csvLines.size())) {
                String[] cols = line.split(",");
                if (Integer.parseInt(cols[1]) == c) simulated.add(cols[2]);
            }
            check("channel " + c + ": the recording's values are the simulator's", simulated,
                  values.get(c));
        }
        check("every value queued, then 0.0", 10 * blocks + 1, values.get(0).size());

        List<String> kinds = events.stream().map(e -> e.kind() + ":" + String.join(",", e.fields()))
            .filter(k -> !k.startsWith("merged:")).toList();
        check("start line", "start:2", kinds.get(0).replaceAll(",.*", ""));
        check("end line: nothing lost", "end:0", kinds.get(kinds.size() - 1));
        List<Event> holds = events.stream().filter(e -> e.kind().equals("hold")).toList();
        // Java sets the catch-up level and then the divider while the output thread may be
        // between its load of the divider and its line, which then pairs the new level with the
        // old divider for one step. So the lines of one level make one change, at the first's
        // time, to the last's divider.
        List<Event> paces = new ArrayList<>();
        for (Event e : events) {
            if (!e.kind().equals("catchup")) continue;
            int n = paces.size();
            if (n > 0 && paces.get(n - 1).fields()[0].equals(e.fields()[0])) {
                Event first = paces.get(n - 1);
                paces.set(n - 1, new Event("catchup", first.seconds(), e.fields()));
            } else {
                paces.add(e);
            }
        }
        check("holds: the start's, then the underrun's",
              "[on,-1] [off] [on,0] [off] [on,0]",
              String.join(" ", holds.stream().map(e -> Arrays.toString(e.fields()).replace(" ", "")).toList()));
        check("catch-up: on at level 2, then off", "[2,18] [0,20]",
              String.join(" ", paces.stream().map(e -> Arrays.toString(e.fields()).replace(" ", "")).toList()));
        // Each where this thread made it: after its action began, within 250 ms of its end.
        double slack = 0.25;
        Object[][] placed = {
            {"start's hold ends at the release", holds.get(1), afterInit, released},
            {"catch-up on", paces.get(0), catchUpOn, catchUpOnDone},
            {"catch-up off", paces.get(1), catchUpOff, catchUpOffDone},
            {"underrun's hold ends at the refill", holds.get(3), refill, refillDone},
        };
        for (Object[] p : placed) {
            Event e = (Event) p[1];
            double from = sinceStart((Long) p[2], afterInit);
            double to = sinceStart((Long) p[3], beforeInit) + slack;
            checkTrue((String) p[0], e.seconds() >= from && e.seconds() <= to,
                      String.format("at %.3f s, made between %.3f and %.3f s", e.seconds(), from, to));
        }
        checkTrue("the underrun's hold starts before the refill",
                  holds.get(2).seconds() <= sinceStart(refill, beforeInit),
                  String.format("at %.3f s", holds.get(2).seconds()));
    }

    /**
     * A recording that cannot be opened: one line naming the path and the reason, the start
     * code unchanged, and the stream plays (the simulator's CSV has it). The same for one that
     * cannot be written any more.
     */
    private static void recordingUnwritable(Path csv) throws Exception {
        String path = "/nonexistent-dir/recording.csv";
        String[] outcome = runChild(Map.of("QOR_OMEGAPIO_RECORD", path, "QOR_SIM_CSV", csv.toString()),
                                    "init:1,play,cleanup");
        check("codes", "0 0", outcome[0]);
        check("standard output", "QOR_OMEGAPIO_RECORD: cannot open " + path
              + " (No such file or directory); the stream plays without a recording\n", outcome[1]);
        check("nothing created", false, Files.exists(Path.of(path)));
        List<Written> ch0 = readCsv(csv).get(0);
        checkTrue("the stream played", ch0.size() >= 20, ch0.size() + " values");

        // One that cannot be written any more: its line once, however many writes fail, the
        // codes unchanged, and the stream plays.
        outcome = runChild(Map.of("QOR_OMEGAPIO_RECORD", "/dev/full", "QOR_SIM_CSV", csv.toString()),
                           "init:1,play,play,cleanup");
        check("/dev/full: codes", "0 0", outcome[0]);
        check("/dev/full: standard output", "QOR_OMEGAPIO_RECORD: cannot write /dev/full (No space left"
              + " on device); the recording is cut there, the stream plays on\n", outcome[1]);
        ch0 = readCsv(csv).get(0);
        checkTrue("/dev/full: the stream played", ch0.size() >= 40, ch0.size() + " values");
    }

    /**
     * The library's lines reach standard output when they are printed, in order with the
     * application's own (System.out writes past the C library's buffer), to a pipe and to a
     * file: a failed start's line, a recording's line and a refused start's between the
     * application's lines, and none of them held back to the JVM's exit.
     */
    private static void outputOrder(Path dir) throws Exception {
        String path = "/nonexistent-dir/recording.csv";
        String actions = "say:one,init:9,say:two,init:1,say:three,init:1,say:four,cleanup,say:five";
        String expected = "one\n" + MSG_CHANNELS + "two\n"
            + "QOR_OMEGAPIO_RECORD: cannot open " + path
            + " (No such file or directory); the stream plays without a recording\n"
            + "three\n" + MSG_ALREADY + "four\nfive\n";
        Map<String, String> env = Map.of("QOR_OMEGAPIO_RECORD", path);
        String[] piped = runChild(env, actions);
        check("to a pipe: codes", "7 0 1 0", piped[0]);
        check("to a pipe: standard output in order", expected, piped[1]);
        String[] filed = runChild(env, actions, dir.resolve("output-order.txt"));
        check("to a file: codes", "7 0 1 0", filed[0]);
        check("to a file: standard output in order", expected, filed[1]);
    }

    /**
     * One channel kept fed for `seconds`, its queue between 31 and 36 blocks (never held after
     * the start's hold, never caught up), for the recording's lines about the board's timer
     * (plot-recording's tests read the recording that QOR_OMEGAPIO_RECORD names).
     */
    private static void fedStream(double seconds) throws Exception {
        check("start", 0, init(1, 1.0));
        long end = System.nanoTime() + (long) (seconds * 1e9);
        int b = 0;
        while (System.nanoTime() < end) {
            while (level() < 36) OmegaPIO.native_queueData(0, filled(10, b++ % 100));
            Thread.sleep(5);
        }
        check("cleanup result", 0, OmegaPIO.native_cleanup());
    }

    private static final int KILLED_BLOCKS = 200;
    private static final int KILLED_PLAYED = 10;
    private static final int KILLED_TAKEN_SINCE = 40;

    /** Channel 0's value n of the stream that is killed: n + 1, each value a line of its own. */
    private static int[] countingBlock(int b) {
        int[] block = new int[10];
        for (int i = 0; i < block.length; i++) block[i] = b * block.length + i + 1;
        return block;
    }

    /**
     * Child JVM: queues KILLED_BLOCKS blocks of counting values on channel 0; once the first
     * KILLED_PLAYED blocks have played and KILLED_TAKEN_SINCE more blocks have been taken
     * since (some 400 output steps, many writer periods), says so on standard error and waits
     * to be killed.
     */
    private static void playUntilKilled() {
        for (int b = 0; b < KILLED_BLOCKS; b++) OmegaPIO.native_queueData(0, countingBlock(b));
        try {
            // The block after the played ones taken: these have had every value written. A
            // stream that does not play says nothing and ends.
            long end = System.nanoTime() + 30_000_000_000L;
            while (level() > KILLED_BLOCKS - KILLED_PLAYED - 1 - KILLED_TAKEN_SINCE) {
                if (System.nanoTime() > end) return;
                Thread.sleep(2);
            }
            System.err.println("played: " + KILLED_PLAYED * 10);
            System.err.flush();
            Thread.sleep(60_000);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /**
     * A JVM killed in the middle of a stream (SIGKILL, no stop): its recording holds the
     * values written long enough before the kill, in order from the first, each line whole.
     */
    private static void recordingKilled(Path rec) throws Exception {
        Files.deleteIfExists(rec);
        Process child = startChild(Map.of("QOR_OMEGAPIO_RECORD", rec.toString()), "init:1,play-until-killed", null);
        Thread outReader = new Thread(() -> readAll(child.getInputStream()));
        outReader.start();
        int played = -1;
        try (BufferedReader err = new BufferedReader(
                 new InputStreamReader(child.getErrorStream(), StandardCharsets.UTF_8))) {
            for (String line; played < 0 && (line = err.readLine()) != null;) {
                if (line.startsWith("played: ")) played = Integer.parseInt(line.substring(8));
            }
            child.destroyForcibly();
            child.waitFor();
        }
        outReader.join();
        checkTrue("the child played its blocks", played > 0, "no line from the child");

        String text = Files.exists(rec) ? Files.readString(rec, StandardCharsets.US_ASCII) : "";
        // A line the kill cut short is not counted.
        text = text.substring(0, text.lastIndexOf('\n') + 1);
        List<String> lines = text.lines().toList();
        check("recording header", "time_s,channel,value", lines.isEmpty() ? "(empty)" : lines.get(0));
        List<String> values = new ArrayList<>();
        for (String line : lines.subList(Math.min(1, lines.size()), lines.size())) {
            if (!line.startsWith("#")) values.add(line.split(",")[2]);
        }
        int inOrder = 0;
        while (inOrder < values.size() && values.get(inOrder).equals(String.valueOf(inOrder + 1))) inOrder++;
        check("values in order from the first", values.size(), inOrder);
        checkTrue("the values played before the last blocks were taken are in the file", inOrder >= played,
                  inOrder + " of the " + played + " values");
    }

    // ---- Stop bound ----------------------------------------------------------------------

    /**
     * native_cleanup returns within the stop bound, with the simulated interrupts or
     * without them (QOR_SIM_NO_INTERRUPTS=1). The thread waits at most 100 ms per wait,
     * so 500 ms leaves room for a loaded machine and still fails a blind one-second sleep.
     */
    private static void stop() throws Exception {
        boolean silent = "1".equals(System.getenv("QOR_SIM_NO_INTERRUPTS"));
        long[] micros = new long[12];
        int[] block = filled(100, 5);
        for (int run = 0; run < micros.length; run++) {
            check("start", 0, init(8, 1, 1, 1, 1, 1, 1, 1, 1));
            for (int b = 0; b < 31; b++) {
                for (int c = 0; c < 8; c++) OmegaPIO.native_queueData(c, block);
            }
            Thread.sleep(40 + run % 6 * 13);  // stops at varied points of the thread's wait
            long start = System.nanoTime();
            int result = OmegaPIO.native_cleanup();
            micros[run] = (System.nanoTime() - start) / 1000;
            check("cleanup result", 0, result);
        }
        long[] sorted = micros.clone();
        Arrays.sort(sorted);
        System.out.printf("stop, %s: median %.1f ms, max %.1f ms%n",
                          silent ? "no interrupts" : "interrupts", sorted[sorted.length / 2] / 1000.0,
                          sorted[sorted.length - 1] / 1000.0);
        checkTrue("every stop within 500 ms", sorted[sorted.length - 1] < 500_000,
                  "slowest " + sorted[sorted.length - 1] / 1000 + " ms");
    }

    // ---- Thread priorities -----------------------------------------------------------------

    /** How the kernel schedules one of this process's threads (/proc/self/task/TID/stat). */
    private record Scheduling(String name, int policy, int realTimePriority, int nice) {
        @Override
        public String toString() {
            return (policy == 1 ? "SCHED_FIFO " + realTimePriority : policy == 0 ? "SCHED_OTHER" : "policy " + policy)
                   + ", nice " + nice;
        }
    }

    private static List<Scheduling> threads() throws IOException {
        List<Scheduling> result = new ArrayList<>();
        File[] tasks = new File("/proc/self/task").listFiles();
        for (File task : tasks == null ? new File[0] : tasks) {
            String stat;
            try {
                stat = Files.readString(task.toPath().resolve("stat"));
            } catch (IOException gone) {
                continue;  // a thread of the JVM's that has just ended
            }
            // Fields after the name in parentheses, from field 3 (state) on.
            int close = stat.lastIndexOf(')');
            String[] f = stat.substring(close + 2).trim().split(" ");
            result.add(new Scheduling(stat.substring(stat.indexOf('(') + 1, close), Integer.parseInt(f[38]),
                                      Integer.parseInt(f[37]), Integer.parseInt(f[16])));
        }
        return result;
    }

    private static Scheduling thread(String name) throws IOException {
        return threads().stream().filter(t -> t.name().equals(name)).findFirst().orElse(null);
    }

    /**
     * Right after native_init the output thread runs at SCHED_FIFO 50 and the simulated
     * board's timer at SCHED_FIFO 99 when the process may raise them ("raised": root, with
     * CAP_SYS_NICE), and both as they were when it may not ("refused": without CAP_SYS_NICE,
     * RLIMIT_RTPRIO and RLIMIT_NICE at 0); no other thread of the process moves, and the
     * start succeeds and plays either way. A second start raises its new threads the same way.
     */
    private static void priority(boolean raised) throws Exception {
        String effective = Files.readAllLines(Path.of("/proc/self/status")).stream()
                               .filter(l -> l.startsWith("CapEff:")).findFirst().orElse("CapEff: 0").substring(7).trim();
        if (raised && (Long.parseUnsignedLong(effective, 16) & (1L << 23)) == 0) {
            System.out.println("SKIPPED: no CAP_SYS_NICE here, the raise cannot be shown");
            System.exit(0);
        }
        int processNice = Integer.parseInt(Files.readString(Path.of("/proc/self/stat"))
                                               .replaceFirst("^.*\\) ", "").split(" ")[16]);
        Scheduling expectedOutput = new Scheduling("qor-output", raised ? 1 : 0, raised ? 50 : 0, processNice);
        Scheduling expectedTimer = new Scheduling("qor-sim-timer", raised ? 1 : 0, raised ? 99 : 0, processNice);
        for (int run = 1; run <= 2; run++) {
            check("start " + run, 0, init(1, 1.0));
            check("output thread after start " + run, expectedOutput.toString(), String.valueOf(thread("qor-output")));
            check("simulated board's timer after start " + run, expectedTimer.toString(),
                  String.valueOf(thread("qor-sim-timer")));
            for (Scheduling t : threads()) {
                if (t.name().equals("qor-output") || t.name().equals("qor-sim-timer")) continue;
                check("thread \"" + t.name() + "\" as the process", "SCHED_OTHER, nice " + processNice,
                      t.toString());
            }
            // 31 blocks end the hold of a start.
            for (int b = 0; b < 31; b++) OmegaPIO.native_queueData(0, filled(2, 7));
            checkTrue("the 31 blocks play (start " + run + ")", awaitLevel(0, 3000), "level " + level());
            check("cleanup " + run, 0, OmegaPIO.native_cleanup());
            check("no output thread after cleanup " + run, "null", String.valueOf(thread("qor-output")));
        }
    }

    // ---- Another architecture's build ------------------------------------------------------

    /**
     * The library built for the other architecture: this JVM's loader refuses it at its ELF
     * header, as a file it cannot open, before any of its code runs. The message is printed,
     * as an application would see it.
     */
    private static void refused(File library) {
        checkTrue("the other build exists", library.isFile(), library.getPath());
        try {
            System.load(library.getAbsolutePath());
            checkTrue("the other architecture's build refused", false, library + " loaded");
        } catch (UnsatisfiedLinkError e) {
            System.out.println("refused: " + e.getMessage());
            checkTrue("the other architecture's build refused by its header",
                      e.getMessage().contains("cannot open shared object file"), e.getMessage());
        }
    }
}
