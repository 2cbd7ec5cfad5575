"""plot-recording on recordings of known content: every number of the summary, what the picture
shows (each pixel column's extremes, the step rate, the holds, read back from the gnuplot script
the program keeps with --script), and the message for each kind of bad input.
Usage: known_and_bad_input.py <plot-recording> <work folder> <version>"""
import math
import os
import re
import resource
import struct
import subprocess
import sys

# The recordings and the table of bad input are also the viewer page's (viewer_in_chromium.py).
PROGRAM = WORK = VERSION = None
COLUMNS = 1200 - 90 - 30  # pixel columns of the time axis
HOLD_AFTER = 7500  # us: a longer silence is a hold
# Far more than any recording here needs: a table sized from a recording's span fails under it.
MEMORY_LIMIT = 2 << 30
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


# ---- The known recording ------------------------------------------------------------------
# Steps in microseconds, as the board plays them: all eight channels written 3 us apart, channel
# 7 from the second step on. Step intervals outside holds, 2770 in all: 600 x 4.5 ms (catch-up),
# 2116 x 5 ms, 26 x 5.25 ms, 25 x 6 ms, 2 x 7 ms and 1 of exactly 7.5 ms (the longest that is
# still an interval). 99 % and 99.9 % of 2770 are not whole (2742.3, 2767.23): the nearest
# ranks above, 2743 and 2768, are the first 6 ms and the first 7 ms; the ranks below give
# 5.25 and 6 ms. Holds: 300 ms, 800 ms and 9 ms (between 7.5 and 10 ms).
START = 2_000_000
HOLD1, HOLD2, SHORT_HOLD = 300_000, 800_000, 9_000
normal_a = [5000] * 700
for k in range(26):
    normal_a[12 + 25 * k] = 5250
normal_a[650] = normal_a[680] = 7000
normal_a[690] = 7500
normal_b = [5000] * 1470
for k in range(25):
    normal_b[30 + 50 * k] = 6000
normal_b.insert(1300, SHORT_HOLD)
CATCH_UP = [4500] * 600
intervals = normal_a + [HOLD1] + CATCH_UP + [HOLD2] + normal_b
steps = [START]
for gap in intervals:
    steps.append(steps[-1] + gap)
CHANNEL_STEP = 3  # us between the channels of one step
NON_FINITE = {100: "inf", 101: "-inf", 102: "nan"}  # channel 3 at these steps
WAVES = [
    lambda k: math.sin(k / 30.0) * 5,
    lambda k: (k % 200) / 40.0 - 2.5,
    lambda k: 1.5,
    lambda k: math.sin(k / 7.0) * 2,
    lambda k: ((k * 37) % 101) / 10.0 - 5,
    lambda k: math.cos(k / 50.0) * 3,
    lambda k: k / 1000.0,
    lambda k: 0.25 if k % 2 else -0.25,
]


def known_values():
    """(time in us, channel, text of the value) of every line, in order."""
    lines = []
    for k, t in enumerate(steps):
        for c in range(8):
            if c == 7 and k == 0:
                continue
            text = NON_FINITE[k] if c == 3 and k in NON_FINITE else f"{WAVES[c](k):.9g}"
            lines.append((t + CHANNEL_STEP * c, c, text))
    return lines


def known_holds():
    """(from us, to us) of each hold: from channel 7's value of one step to channel 0's of the next."""
    last_channel = CHANNEL_STEP * 7
    return [(steps[i] + last_channel, steps[i + 1]) for i, gap in enumerate(intervals)
            if gap - last_channel > HOLD_AFTER]


def write_recording(path, lines, tail=""):
    with open(path, "w", newline="\n") as f:
        f.write("time_s,channel,value\n")
        for t, c, text in lines:
            f.write(f"{t / 1e6:.6f},{c},{text}\n")
        f.write(tail)


def windows_of(times):
    """Steps in each whole 1 s window from the first step (independent count)."""
    first, last = times[0], times[-1]
    whole = (last - first) // 1_000_000
    return [sum(1 for t in times if first + w * 1_000_000 <= t < first + (w + 1) * 1_000_000)
            for w in range(whole)]


def run(*args):
    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    p = subprocess.run([PROGRAM, *args], capture_output=True, text=True, preexec_fn=limit_memory)
    return p.returncode, p.stdout, p.stderr


def summary_fields(text):
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def png_size(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


# ---- What the picture shows: the data blocks of the kept gnuplot script ----------------------
def script_blocks(path):
    """Each inline data block ($name << EOD) as rows of floats, and each panel's y range."""
    if not os.path.exists(path):
        return {}, {}
    with open(path) as f:
        text = f.read()
    blocks = {name: [tuple(float(x) for x in row.split()) for row in body.splitlines()]
              for name, body in re.findall(r"^\$(\w+) << EOD\n(.*?)^EOD$", text, re.M | re.S)}
    ranges = {int(c): (float(lo), float(hi)) for lo, hi, c in
              re.findall(r"^set yrange \[(\S+):(\S+)\]\nset ylabel 'channel (\d)'", text, re.M)}
    return blocks, ranges


def column_of(t, t0, t1):
    return min(max((t - t0) * COLUMNS // (t1 - t0), 0), COLUMNS - 1)


NOT_FINITE_LINE = "values not finite (inf drawn on the top edge, -inf below the values, nan at the bottom)"
# Where a panel draws what is not finite: inf on the top edge, -inf the room around the values
# below the lowest, nan on the bottom edge, the same room lower still; and the mark's colour.
NOT_FINITE_COLOURS = {"inf": 0xd00000, "-inf": 0xe08000, "nan": 0x8a2be2}


def kind_of(v):
    return None if math.isfinite(v) else "nan" if math.isnan(v) else "inf" if v > 0 else "-inf"


def panel_rows(values):
    """The rows of a channel's panel: bottom and top edge, and the row of each kind of value
    that is not finite."""
    finite = [v for v in values if math.isfinite(v)] or [0.0]
    low, high = min(finite), max(finite)
    pad = (high - low) * 0.08 or max(1.0, abs(high) * 0.1)
    bottom = low - pad - (pad if any(math.isnan(v) for v in values) else 0)
    return {"bottom": bottom, "top": high + pad, "inf": high + pad, "-inf": low - pad, "nan": bottom}


def printed(x):
    return float(f"{x:.9g}")  # as the script writes it


def column_rows(points, t0, t1, rows=None):
    """What a scope shows per pixel column, as (column, lowest, highest, last): values that
    are not finite in their rows (panel_rows)."""
    at = lambda v: printed(v if math.isfinite(v) else rows[kind_of(v)])  # noqa: E731
    by_column = {}
    for t, v in points:
        by_column.setdefault(column_of(t, t0, t1), []).append(v)
    return [(col, min(map(at, values)), max(map(at, values)), at(values[-1]))
            for col, values in sorted(by_column.items())]


def drawn_rows(rows, t0, t1, leading):
    """The triples of a block as (column, lowest, highest, last), and the rows around them."""
    width = (t1 - t0) / 1e6 / COLUMNS
    body = rows[leading:-1] if rows else []
    triples = [(round((body[i][0] - t0 / 1e6) / width), body[i][1], body[i + 1][1], body[i + 2][1])
               for i in range(0, len(body) - 2, 3)]
    return triples, rows[:leading], rows[-1:]


def check_picture(name, script, values, steps_at, held, t0, t1, before=None):
    """values: channel -> [(time us, value)] in the window; steps_at: the step channel's times;
    held: spans (from us, to us) of holds; before: channel -> value held from before t0."""
    blocks, ranges = script_blocks(script)
    for c, points in sorted(values.items()):
        rows = panel_rows([v for _, v in points])
        check(f"{name}: channel {c}, the panel's range", ranges.get(c), (printed(rows["bottom"]), printed(rows["top"])))
        triples, lead, tail = drawn_rows(blocks.get(f"ch{c}", []), t0, t1, int(before is not None))
        check(f"{name}: channel {c}, each pixel column's lowest, highest and last value",
              triples, column_rows(points, t0, t1, rows))
        if before is not None:
            check(f"{name}: channel {c}, the value held from before the window",
                  lead, [(t0 / 1e6, before[c])])
        last = points[-1][1]
        check(f"{name}: channel {c}, the last value held to the axis' end",
              tail, [(t1 / 1e6, printed(last if math.isfinite(last) else rows[kind_of(last)]))])
        width = (t1 - t0) / 1e6 / COLUMNS
        marks = sorted((round((x - t0 / 1e6) / width), y, int(colour))
                       for x, y, colour in blocks.get(f"notfinite{c}", []))
        check(f"{name}: channel {c}, the marks of what is not finite, each kind in its row and colour", marks,
              sorted({(column_of(t, t0, t1), printed(rows[kind_of(v)]), NOT_FINITE_COLOURS[kind_of(v)])
                      for t, v in points if not math.isfinite(v)}))
    # Steps per 1 s window, per pixel column of the window's start.
    counts = windows_of(steps_at)
    starts = [(steps_at[0] + w * 1_000_000, n) for w, n in enumerate(counts)]
    triples, _, tail = drawn_rows(blocks.get("rate", []), t0, t1, 0)
    check(f"{name}: steps per second, per pixel column", triples,
          column_rows(starts, t0, t1))
    check(f"{name}: steps per second, the last whole window held to its end", tail,
          [((steps_at[0] + len(counts) * 1_000_000) / 1e6, counts[-1])] if counts else [])
    # Holds shade the columns from the last value before to the first after, joined.
    shaded = set()
    for a, b in held:
        shaded.update(range(column_of(a, t0, t1), column_of(b, t0, t1) + 1))
    width = (t1 - t0) / 1e6 / COLUMNS
    got = set()
    for x0, x1 in blocks.get("holds", []):
        got.update(range(round((x0 - t0 / 1e6) / width), round((x1 - t0 / 1e6) / width)))
    check(f"{name}: shaded pixel columns", sorted(got), sorted(shaded))


def check_known():
    rec = os.path.join(WORK, "known.csv")
    lines = known_values()
    write_recording(rec, lines, f"{(steps[-1] + 5000) / 1e6:.6f},0,0.12")  # stopped mid-line
    truncated_line = 1 + len(lines) + 1
    per_second = windows_of(steps)
    span_s = (steps[-1] - steps[0]) / 1e6
    n = len(steps)
    all_values = {c: [(t, float(v)) for t, cc, v in lines if cc == c] for c in range(8)}
    last_channel = CHANNEL_STEP * 7
    holds = known_holds()

    # Whole recording, with picture: all eight channels drawn.
    png, script = os.path.join(WORK, "known.png"), os.path.join(WORK, "known.gp")
    rc, out, err = run("--script", script, rec, png)
    check("known: exit", rc, 0)
    check("known: truncated line reported", f"line {truncated_line}: truncated last line" in err, True)
    f = summary_fields(out)
    last_value = steps[-1] + last_channel
    check("known: duration", f.get("duration"),
          f"{(last_value - START) / 1e6:.6f} s ({START / 1e6:.6f} to {last_value / 1e6:.6f} s)")
    check("known: values per channel", f.get("values per channel"),
          ", ".join(f"{c}: {n - (c == 7)}" for c in range(8)))
    check("known: not finite", f.get(NOT_FINITE_LINE),
          "channel 3: 1 inf, 1 -inf, 1 nan")
    check("known: steps", f.get("output steps"), f"{n} (channel 0)")
    check("known: mean rate", f.get("mean steps per second"), f"{(n - 1) / span_s:.2f}")
    check("known: windows", f.get("steps per second over 1 s windows"),
          f"lowest {min(per_second)}, highest {max(per_second)}")
    check("known: catch-up shows in the windows", max(per_second) in (222, 223), True)
    check("known: holds", f.get("holds (no value for over 7.5 ms)"),
          f"3, {sum(b - a for a, b in holds) / 1e6:.6f} s in all")
    check("known: longest span", f.get("longest span without a step"), "800.000 ms")
    check("known: step interval", f.get("step interval (ms)"),
          "median 5.000, 99th percentile 6.000, 99.9th percentile 7.000, maximum 7.500 "
          "(2770 intervals, holds apart)")
    # The worst moments: the holds from channel 7's value to channel 0's, the spans without a
    # step of channel 0, the lowest 1 s windows (of equal ones the earliest), longest first.
    def moments(pairs, ms):
        return ", ".join((f"{m / 1000:.3f} ms" if ms else str(m)) + f" at {t / 1e6:.6f} s" for m, t in pairs)
    check("known: longest holds", f.get("longest holds"),
          moments(sorted(((b - a, a) for a, b in holds), key=lambda p: -p[0]), True))
    check("known: largest gaps", f.get("largest gaps between steps"),
          moments(sorted(((gap, steps[i]) for i, gap in enumerate(intervals) if gap > HOLD_AFTER),
                         key=lambda p: -p[0]), True))
    check("known: lowest windows", f.get("lowest steps in a 1 s window"),
          moments(sorted((n, START + w * 1_000_000) for w, n in enumerate(per_second))[:5], False))
    check("known: no time of day without a start line", "time of day (UTC)" in f, False)
    check("known: picture", png_size(png), (1200, 240 + 120 * 8))
    check_picture("known", script, all_values, steps, holds, START, last_value)

    # A subset of channels: steps from the lowest channel shown; holds from 3 to 5 only.
    png = os.path.join(WORK, "subset.png")
    rc, out, _ = run("--channels", "3,5", rec, png)
    f = summary_fields(out)
    check("subset: exit", rc, 0)
    check("subset: values per channel", f.get("values per channel"), f"3: {n}, 5: {n}")
    check("subset: steps", f.get("output steps"), f"{n} (channel 3)")
    subset_gap = CHANNEL_STEP * (5 - 3)
    check("subset: holds", f.get("holds (no value for over 7.5 ms)"),
          f"3, {(HOLD1 + HOLD2 + SHORT_HOLD - 3 * subset_gap) / 1e6:.6f} s in all")
    check("subset: picture", png_size(png), (1200, 240 + 120 * 2))

    # A window inside the catch-up stretch whose edges are steps of channel 0: both edge
    # values are in the window; the other channels' values of the last step lie after it.
    i = len(normal_a) + 1 + 50
    j = i + 400
    lo, hi = steps[i], steps[j]
    png, script = os.path.join(WORK, "window.png"), os.path.join(WORK, "window.gp")
    rc, out, _ = run("--script", script, "--from", f"{lo / 1e6:.6f}", "--to", f"{hi / 1e6:.6f}",
                     rec, png)
    f = summary_fields(out)
    check("window: exit", rc, 0)
    check("window: duration", f.get("duration"),
          f"{(hi - lo) / 1e6:.6f} s ({lo / 1e6:.6f} to {hi / 1e6:.6f} s)")
    check("window: values per channel", f.get("values per channel"),
          ", ".join(f"{c}: {j - i + (c == 0)}" for c in range(8)))
    check("window: steps", f.get("output steps"), f"{j - i + 1} (channel 0)")
    check("window: mean rate", f.get("mean steps per second"), f"{(j - i) / ((hi - lo) / 1e6):.2f}")
    check("window: holds", f.get("holds (no value for over 7.5 ms)"), "0, 0.000000 s in all")
    check("window: step interval", f.get("step interval (ms)"),
          f"median 4.500, 99th percentile 4.500, 99.9th percentile 4.500, maximum 4.500 "
          f"({j - i} intervals, holds apart)")
    inside = {c: [(t, v) for t, v in points if lo <= t <= hi] for c, points in all_values.items()}
    before = {c: [v for t, v in points if t < lo][-1] for c, points in all_values.items()}
    check_picture("window", script, inside, [t for t, _ in inside[0]], [], lo, hi, before)

    rc, out, _ = run("--summary", "--script", script, "--from", "6", "--to", "8", rec)
    check("window: no picture with --summary", (rc, "picture:" in out), (0, False))


# Recordings written here, and read by the viewer's tests too.
LONGEST_SPAN = "1.000000,0,0.5\n1.005000,0,0.6\n999999999.000000,0,1\n"
FORMS = ("time_s,channel,value\r\n1.000000,1,-1.5e-05\r\n1.005,1,INF\r\n1.010000,1,-nan\r\n"
         "1.015000,2,3\r\n1.020000,1,-nan(ind)\r\n1.020001,1,12")


def silent_minute():
    """2 s of steps, nothing for 57.5 s, 2 s more: (times in us, recording's lines)."""
    first = [1_000_000 + 5000 * k for k in range(400)]
    later = [60_500_000 + 5000 * k for k in range(400)]
    times = first + later
    return first, later, [(t, 0, f"{k % 7}") for k, t in enumerate(times)]


# ---- Recordings with long spans: nothing sized from the span ------------------------------
def check_long_spans():
    # 2 s of steps, nothing for 57.5 s, 2 s more: the empty windows count, each in the pixel
    # column where it starts, and the rate panel shows them.
    first, later, lines = silent_minute()
    times = first + later
    rec, script = os.path.join(WORK, "silent.csv"), os.path.join(WORK, "silent.gp")
    write_recording(rec, lines)
    rc, out, err = run("--script", script, rec, os.path.join(WORK, "silent.png"))
    check("silent minute: exit", (rc, err), (0, ""))
    per_second = windows_of(times)
    check("silent minute: windows", summary_fields(out).get("steps per second over 1 s windows"),
          f"lowest {min(per_second)}, highest {max(per_second)}")
    check("silent minute: the empty windows one moment", summary_fields(out).get("lowest steps in a 1 s window"),
          f"0 at {(first[0] + 2_000_000) / 1e6:.6f} s, " + ", ".join(
              f"{n} at {(first[0] + w * 1_000_000) / 1e6:.6f} s" for n, w in
              sorted((n, w) for w, n in enumerate(per_second) if n)[:4]))
    check_picture("silent minute", script, {0: [(t, k % 7) for k, t in enumerate(times)]}, times,
                  [(first[-1], later[0])], times[0], times[-1])
    # Comments after the last value, however many: the axis still ends at that value.
    with open(rec, "a") as f:
        f.write("# a note\n" * 40)
    rc, out, err = run("--script", script, rec, os.path.join(WORK, "silent.png"))
    check("silent minute, comments after it: exit", (rc, err), (0, ""))
    check_picture("silent minute, comments after it", script, {0: [(t, k % 7) for k, t in enumerate(times)]},
                  times, [(first[-1], later[0])], times[0], times[-1])

    # The longest span a recording may hold, between two lines.
    rec = os.path.join(WORK, "span.csv")
    with open(rec, "w") as f:
        f.write(LONGEST_SPAN)
    rc, out, err = run(rec, os.path.join(WORK, "span.png"))
    fields = summary_fields(out)
    check("span of 10^9 s: exit", (rc, err), (0, ""))
    check("span of 10^9 s: windows", fields.get("steps per second over 1 s windows"),
          "lowest 0, highest 2")
    check("span of 10^9 s: holds", fields.get("holds (no value for over 7.5 ms)"),
          "1, 999999997.995000 s in all")


# ---- The library's own lines (QOR_OMEGAPIO_RECORD) ------------------------------------------
LIBRARY_VALUES = [(t, 0, f"{t / 1e6:.9g}") for t in range(100_000, 600_001, 5000)] + \
                 [(t, 0, "-1") for t in range(800_000, 1_000_001, 5000)]
LIBRARY_EVENTS = [  # (time in us, the line after its time)
    (0, "#start,{},1,2027-01-01T00:00:00Z"), (0, "#hold,{},on,-1"), (100_000, "#hold,{},off"),
    (300_000, "#catchup,{},2,18"), (400_000, "#catchup,{},1,19"),  # one span, its level changed
    (500_000, "#catchup,{},0,20"), (600_002, "#hold,{},on,0"),
    (650_000, "#hold,{},on,1"),  # a second while held: the hold goes on from its start
    (700_000, "#clockcheck,{},120,20"), (710_000, "#clockcheck,{},121,19"),
    (720_000, "#clockcheck,{},120,19"), (730_000, "#clockcheck,{},119,21"),
    (800_000, "#hold,{},off"), (900_000, "#merged,{},3"),
    (950_000, "#merged,{},1"), (960_000, "#lost,{},5"), (970_000, "#future,{},a kind not known"),
    (980_000, "# a comment"), (1_000_000, "#end,{},5"),
]


def write_library_recording(path):
    rows = [(t, 0, f"{t / 1e6:.6f},{c},{v}") for t, c, v in LIBRARY_VALUES]
    rows += [(t, -1, line.format(f"{t / 1e6:.6f}")) for t, line in LIBRARY_EVENTS]
    rows.sort(key=lambda r: (r[0], r[1]))  # at one time the '#' lines first, as the library has them
    with open(path, "w", newline="\n") as f:
        f.write("time_s,channel,value\n" + "".join(text + "\n" for _, _, text in rows))


def check_library_lines():
    path = os.path.join(WORK, "library.csv")
    write_library_recording(path)
    script = os.path.join(WORK, "library.gp")
    rc, out, err = run("--script", script, path, os.path.join(WORK, "library.png"))
    check("library lines: exit", (rc, err), (0, ""))
    f = summary_fields(out)
    expected = {
        "recorded by the library": "1 channels in use, started 2027-01-01T00:00:00Z, closed by native_cleanup",
        "recorded holds": "2, 0.299998 s in all, longest 199.998 ms (begun by the start: 1; by an empty queue: channel 0: 1)",
        "recorded catch-up": "1 spans, 0.200000 s in all",
        "clock checks": "4 (divider set 19: 2, 20: 1, 21: 1; none, catch-up off: 0)",
        "waits that merged interrupts": "2, 4 interrupts merged in all, at most 3 in one wait",
        "records lost (the library's ring was full)": "5 (end line: 5 in all)",
    }
    for key, value in expected.items():
        check(f"library lines: summary {key!r}", f.get(key), value)
    check("library lines: values", f.get("values per channel"), f"0: {len(LIBRARY_VALUES)}")
    blocks, _ = script_blocks(script)
    t0, t1 = 0, 1_000_000  # the axis: from the start line to the end line

    def span_columns(rows):
        return [(column_of(round(a * 1e6), t0, t1), column_of(round(b * 1e6), t0, t1) - 1) for a, b in rows]
    check("library lines: recorded holds drawn", span_columns(blocks.get("rholds", [])),
          [(0, column_of(100_000, t0, t1)), (column_of(600_002, t0, t1), column_of(800_000, t0, t1))])
    check("library lines: catch-up drawn", span_columns(blocks.get("catchup", [])),
          [(column_of(300_000, t0, t1), column_of(500_000, t0, t1))])
    check("library lines: clock checks drawn", [round((a * 1e6 - t0) * COLUMNS / (t1 - t0)) for a, _ in blocks.get("checks", [])],
          sorted({column_of(t, t0, t1) for t in (700_000, 710_000, 720_000, 730_000)}))
    check("library lines: merged waits drawn", [n for _, n in blocks.get("merged", [])], [3, 1])
    # gnuplot's fill density blends with the background, it does not let through what lies
    # under it: in the rate's panel the holds must come after catch-up, or it hides them.
    with open(script) as src:
        rate_plot = [line for line in src if line.startswith("plot ")][-1]
    check("library lines: in the rate's panel the holds drawn over catch-up",
          [name for name in re.findall(r"\$(catchup|holds|rholds) using", rate_plot)],
          ["catchup", "holds", "rholds"])

    # A window from inside the second hold: it counts from the window's start.
    rc, out, err = run("--summary", "--from", "0.7", path)
    f = summary_fields(out)
    check("library lines, window: holds", f.get("recorded holds"),
          "1, 0.100000 s in all, longest 100.000 ms (begun by the start: 0; by an empty queue: none)")
    check("library lines, window: catch-up", f.get("recorded catch-up"), "0 spans, 0.000000 s in all")
    check("library lines, window: merged", f.get("waits that merged interrupts"),
          "2, 4 interrupts merged in all, at most 3 in one wait")
    # Without its end line: said so.
    with open(path) as src:
        cut = src.read().replace("#end,1.000000,5\n", "")
    with open(path, "w", newline="\n") as dst:
        dst.write(cut)
    rc, out, err = run("--summary", path)
    check("library lines, cut: end", "no end line" in summary_fields(out).get("recorded by the library", ""), True)


# ---- The time axis: from the first and the last line that carries a time ------------------------
# (name, recording, the axis in us, summary lines). A '#' line of no kind is a comment; what is
# still open at the end lasts to the recording's last time, never less.
TIME_AXIS = [
    ("comment of no kind first", "#,5,\n0.000000,0,1\n", (0, 1), {}),
    ("comment of no kind last", "0.000000,0,5\n11.000000,0,0\n#,1,\n", (0, 11_000_000), {}),
    ("comments around the values", "# a\n#note\n1.000000,0,1\n2.000000,0,1\n# b\n", (1_000_000, 2_000_000), {}),
    ("later kind last", "1.000000,0,1\n#later,3.000000,x\n", (1_000_000, 3_000_000),
     {"duration": "0.000000 s (1.000000 to 1.000000 s)"}),
    ("hold open at the end, then a comment", "0.000000,0,1\n#hold,2.000000,on,0\n#,1,\n", (0, 2_000_000),
     {"recorded holds": "1, 0.000000 s in all, longest 0.000 ms (begun by the start: 0; by an empty queue: channel 0: 1)"}),
    ("hold and catch-up open, comments after", "0.000000,0,1\n#hold,1.000000,on,-1\n#catchup,1.500000,1,19\n2.000000,0,1\n"
     + "# the run went on\n" * 20, (0, 2_000_000),
     {"recorded holds": "1, 1.000000 s in all, longest 1000.000 ms (begun by the start: 1; by an empty queue: none)",
      "recorded catch-up": "1 spans, 0.500000 s in all"}),
]


def check_time_axis():
    for name, content, axis, lines in TIME_AXIS:
        path, script = os.path.join(WORK, "axis.csv"), os.path.join(WORK, "axis.gp")
        with open(path, "w", newline="\n") as f:
            f.write(content)
        rc, out, err = run("--script", script, path, os.path.join(WORK, "axis.png"))
        check(f"time axis '{name}': exit", (rc, err), (0, ""))
        with open(script) as f:
            xrange = re.search(r"^set xrange \[(\S+):(\S+)\]", f.read(), re.M)
        check(f"time axis '{name}': axis", xrange and tuple(round(float(x) * 1e6) for x in xrange.groups()), axis)
        f = summary_fields(out)
        for key, value in lines.items():
            check(f"time axis '{name}': {key}", f.get(key), value)


# ---- Bad input: one message each ---------------------------------------------------------
GOOD = "time_s,channel,value\n1.000000,0,0.5\n1.005000,0,0.6\n"
BAD_INPUT = [
    # name, file content (None: no file), arguments, exit status, message
    ("missing file", None, [], 1, "missing.csv: cannot read: No such file or directory"),
    ("empty file", "", [], 1, "the file is empty"),
    ("header only", "time_s,channel,value\n", [], 1, "holds no values"),
    ("wrong separator", GOOD + "1.010000;0;0.7\n", [], 1, 'line 4: not time,channel,value: "1.010000;0;0.7"'),
    ("field missing", GOOD + "1.010000,0\n", [], 1, "line 4: not time,channel,value"),
    ("field too many", GOOD + "1.010000,0,0.7,1\n", [], 1, "line 4: not time,channel,value"),
    ("value not a number", GOOD + "1.010000,0,volts\n", [], 1, "line 4: not time,channel,value"),
    ("time not a number", "x,0,0.5\n", [], 1, "line 1: not time,channel,value"),
    ("blank line", GOOD + "\n1.010000,0,0.7\n", [], 1, "line 4: not time,channel,value"),
    ("channel 8", GOOD + "1.010000,8,0.7\n", [], 1, "line 4: channel 8 outside 0 to 7"),
    ("channel -1", GOOD + "1.010000,-1,0.7\n", [], 1, "line 4: channel -1 outside 0 to 7"),
    ("channel beyond an int", GOOD + "1.010000,99999999999,0.7\n", [], 1,
     "line 4: channel 99999999999 outside 0 to 7"),
    ("time backwards", GOOD + "1.004000,0,0.7\n", [], 1,
     "line 4: time goes backwards, 1.004000 s after 1.005000 s"),
    ("time corrupt", GOOD + "99999999999.000000,0,0.7\n", [], 1,
     "line 4: time 99999999999.000000 not within 0 to 1000000000 s"),
    ("time just beyond the latest", GOOD + "1000000000.000001,0,0.7\n", [], 1,
     "line 4: time 1000000000.000001 not within 0 to 1000000000 s"),
    ("time beyond a double", GOOD + "1e999,0,0.7\n", [], 1, "line 4: time 1e999 not within"),
    ("time negative", "-1.000000,0,0.5\n", [], 1, "line 1: time -1.000000 not within"),
    ("time nan", GOOD + "nan,0,0.7\n", [], 1, "line 4: time nan not within"),
    ("time inf", GOOD + "inf,0,0.7\n", [], 1, "line 4: time inf not within"),
    ("value beyond a double", GOOD + "1.010000,0,1e999\n", [], 1,
     "line 4: value 1e999 beyond the range of a double"),
    ("no value in the window", GOOD, ["--from", "5"], 1, "no values in the chosen time window"),
    ("library line of a known kind, bad fields", GOOD + "#hold,1.010000,maybe\n", [], 1,
     'line 4: not #hold,time,on,channel or #hold,time,off: "#hold,1.010000,maybe"'),
    ("library line without its field", GOOD + "#merged,1.010000\n", [], 1,
     'line 4: not #merged,time,interrupts'),
    ("library line, hold channel 8", GOOD + "#hold,1.010000,on,8\n", [], 1, "line 4: not #hold"),
    ("library line without a time", GOOD + "#catchup,soon,2,18\n", [], 1,
     'line 4: no time within 0 to 1000000000 s: "#catchup,soon,2,18"'),
    ("library line going back", GOOD + "#merged,1.000000,2\n", [], 1,
     "line 4: time goes backwards, 1.000000 s after 1.005000 s"),
    ("line of a later kind going back", GOOD + "#later,1.000000,x\n", [], 1,
     "line 4: time goes backwards, 1.000000 s after 1.005000 s"),
    ("line of a later kind beyond the latest time", GOOD + "#later,1e999,x\n", [], 1,
     'line 4: no time within 0 to 1000000000 s: "#later,1e999,x"'),
    ("control characters", GOOD + "1.010000,0,\x1b[2J\x07\\\r\n", [], 1,
     'line 4: not time,channel,value: "1.010000,0,\\x1b[2J\\x07\\\\"'),
    ("a line of NUL bytes", GOOD + "\0" * 300 + "\n", [], 1,
     'line 4: not time,channel,value: "' + "\\x00" * 50 + '..."'),
    ("a long line", GOOD + "1.010000,0,0.7," + "x" * 1000 + "\n", [], 1,
     'line 4: not time,channel,value: "1.010000,0,0.7,' + "x" * 185 + '..."'),
    ("a long value", GOOD + "1.010000,0," + "9" * 400 + "\n", [], 1,
     "line 4: value " + "9" * 200 + "... beyond the range of a double"),
    ("library line's start date", GOOD + "#start,1.010000,1,\x1b]0;title\x07\n#hold,1.020000,maybe\n", [], 1,
     'line 5: not #hold'),
    ("timer line, rate not as written", GOOD + "#timer,1.010000,4000,1.000\n", [], 1,
     'line 4: not #timer,time,interrupts a second,seconds'),
    ("timer line, negative rate", GOOD + "#timer,1.010000,-4000.000,1.000\n", [], 1, "line 4: not #timer"),
    ("timer line, no seconds", GOOD + "#timer,1.010000,4000.000,0.000\n", [], 1, "line 4: not #timer"),
    ("no-interrupts line without its blocks", GOOD + "#nointerrupts,1.010000\n", [], 1,
     "line 4: not #nointerrupts,time,blocks queued"),
    ("cut line without its cause", GOOD + "#cut,1.010000\n", [], 1, "line 4: not #cut,time,cause"),
    ("to before from", GOOD, ["--from", "2", "--to", "1"], 2, "--to must come after --from"),
    ("channel list", GOOD, ["--channels", "0,9"], 2, "--channels: not a list of channels 0 to 7"),
    ("from not seconds", GOOD, ["--from", "soon"], 2, "--from: not a time in seconds"),
    ("to beyond the latest", GOOD, ["--to", "1e10"], 2, "--to: not a time in seconds: 1e10"),
]


def check_bad_input():
    for name, content, args, status, message in BAD_INPUT:
        path = os.path.join(WORK, "missing.csv" if content is None else "bad.csv")
        if content is not None:
            with open(path, "w", newline="\n") as f:
                f.write(content)
        rc, out, err = run("--summary", *args, path)
        check(f"bad input '{name}': exit", rc, status)
        check(f"bad input '{name}': printable ASCII only", re.search(r"[^\x20-\x7e\n]", err), None)
        check(f"bad input '{name}': message {message!r} in {err.strip()!r}",
              message in err and (status == 2 or len(err.strip().splitlines()) == 1), True)


def check_help_and_version():
    """--help and --version print the usage or the version on standard output and exit 0,
    wherever they stand and whatever else the line holds."""
    for args in (["--help"], ["--summary", "--from", "soon", "--help"], ["--script", "--help", "--help"]):
        rc, out, err = run(*args)
        check(f"{args}: usage", (rc, out.startswith("usage: plot-recording "), "--version" in out, err),
              (0, True, True, ""))
    for args in (["--version"], ["--channels", "9", "--version", "missing.csv"]):
        check(f"{args}: version", run(*args), (0, f"plot-recording {VERSION}\n", ""))


# Accepted: Windows ends of line (the DLL's simulator under wine), %.9g forms, values that a
# float cannot hold; a truncated line is skipped and the rest drawn.
def check_accepted():
    path = os.path.join(WORK, "forms.csv")
    with open(path, "w", newline="") as f:
        f.write(FORMS)
    png = os.path.join(WORK, "forms.png")
    rc, out, err = run(path, png)
    f = summary_fields(out)
    check("accepted: exit", rc, 0)
    check("accepted: truncated line", "line 7: truncated last line (no end of line), skipped: \"1.020001,1,12\"" in err, True)
    check("accepted: values", f.get("values per channel"), "1: 4, 2: 1")
    check("accepted: not finite", f.get(NOT_FINITE_LINE),
          "channel 1: 1 inf, 0 -inf, 2 nan")
    check("accepted: steps", f.get("output steps"), "4 (channel 1)")
    check("accepted: picture", png_size(png), (1200, 240 + 120 * 2))

    # A byte-order mark before the header, or before the first value: no part of a line.
    for name, text in ACCEPTED_BOM:
        with open(path, "w", newline="") as f:
            f.write(text)
        rc, out, err = run("--summary", path)
        check(f"accepted, {name}: read", (rc, err, summary_fields(out).get("values per channel")), (0, "", "0: 2"))
    # The library's start line as the summary shows it: printable, every byte told.
    with open(path, "w", newline="") as f:
        f.write(GOOD + "#start,1.010000,1,\x1b]0;title\x07\\" + "d" * 300 + "\n")
    rc, out, err = run("--summary", path)
    check("accepted, a start line's date", summary_fields(out).get("recorded by the library"),
          "1 channels in use, started \\x1b]0;title\\x07\\\\" + "d" * 182 + "..., no end line (the process "
          "ended without native_cleanup, or the file was cut)")


# ---- A run in parts, as the library keeps it: read as one recording with --run -----------------
def write_part(path, lines, run_number, part, first, more):
    """One part: the lines every part begins with at time `first`, the values, and the line that
    names the next part when `more`."""
    with open(path, "w", newline="\n") as f:
        f.write(f"time_s,channel,value\n#start,{first / 1e6:.6f},8,2027-01-03T23:59:58Z\n"
                f"#part,{first / 1e6:.6f},{run_number},{part}\n")
        f.write("".join(f"{t / 1e6:.6f},{c},{text}\n" for t, c, text in lines))
        if more:
            f.write(f"#continued,{lines[-1][0] / 1e6:.6f},{run_number},{part + 1}\n")


def check_run_in_parts():
    folder = os.path.join(WORK, "parts")
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    lines = known_values()
    cuts = [0, len(lines) // 3, 2 * len(lines) // 3, len(lines)]
    live = os.path.join(folder, "rec.csv")
    kept = [os.path.join(folder, f"rec.run000004.part{p:04d}.csv") for p in (1, 2)]
    pieces = [lines[a:b] for a, b in zip(cuts, cuts[1:])]
    for p, (path, piece) in enumerate(zip(kept + [live], pieces), 1):
        write_part(path, piece, 4, p, pieces[p - 2][-1][0] if p > 1 else piece[0][0], p < 3)
    # An earlier run beside it: none of its parts belongs to run 4.
    write_part(os.path.join(folder, "rec.run000003.part0001.csv"), lines[:50], 3, 1, lines[0][0], False)
    # The same lines in one file: the parts' own first lines are '#' lines of no effect there.
    whole = os.path.join(folder, "whole.csv")
    with open(whole, "w", newline="\n") as f:
        for i, path in enumerate(kept + [live]):
            with open(path) as part:
                f.write(part.read() if i == 0 else part.read().split("\n", 1)[1])
    rc, expected, err = run("--summary", whole)
    check("run in parts: the one file", (rc, err), (0, ""))
    check("run in parts: the time of day past midnight", summary_fields(expected).get("time of day (UTC)"),
          f"2027-01-04T00:00:00.000Z to 2027-01-04T00:00:{(lines[-1][0] - 2_000_000) / 1e6:06.3f}Z")
    check("run in parts: a moment's time of day", summary_fields(expected).get("longest holds", "").split(", ")[0],
          f"{(HOLD2 - CHANNEL_STEP * 7) / 1000:.3f} ms at {known_holds()[1][0] / 1e6:.6f} s "
          f"(2027-01-04T00:00:{(known_holds()[1][0] - 2_000_000) / 1e6:06.3f}Z)")
    note = "read as one recording with 3 parts of its run: rec.run000004.part0001.csv to rec.csv"
    for name, given in (("the kept first part", kept[0]), ("a kept part", kept[1]), ("the part being written", live)):
        rc, out, err = run("--summary", "--run", given)
        check(f"run in parts, from {name}", (rc, out, err.strip()),
              (0, expected, f"plot-recording: {given}: {note}"))
    rc, out, err = run("--summary", kept[1])
    check("run in parts: a part alone without --run", (rc, summary_fields(out).get("output steps")),
          (0, f"{len({t - c * CHANNEL_STEP for t, c, _ in pieces[1] if c == 0})} (channel 0)"))
    # The oldest part removed by the bound: the run as it remains.
    os.remove(kept[0])
    rc, out, err = run("--summary", "--run", live)
    check("run in parts, the oldest removed", (rc, summary_fields(out).get("values per channel", "")[:3], err.count("2 parts")),
          (0, "0: ", 1))
    # A bad line in a part: told with that part's name and its own line number.
    with open(kept[1], "a") as f:
        f.write("x\n")
    rc, out, err = run("--summary", "--run", live)
    check("run in parts, a bad line", (rc, err),
          (1, f"plot-recording: {kept[1]}: line {len(pieces[1]) + 5}: not time,channel,value: \"x\"\n"))
    # A file that names no run is read alone.
    rc, out, err = run("--summary", "--run", whole)
    check("run in parts: a file without a #part line", (rc, out, err), (0, expected, ""))


ACCEPTED_BOM = [("a byte-order mark before the header", "\ufeff" + GOOD),
                ("a byte-order mark before the values", "\ufeff" + GOOD[len("time_s,channel,value\n"):])]


if __name__ == "__main__":
    PROGRAM, WORK, VERSION = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(WORK, exist_ok=True)
    check_known()
    check_long_spans()
    check_library_lines()
    check_time_axis()
    check_bad_input()
    check_help_and_version()
    check_accepted()
    check_run_in_parts()
    for failure in failures:
        print("FAIL", failure)
    print(f"{'FAIL' if failures else 'ok'}: plot-recording, {len(failures)} problem(s)")
    sys.exit(1 if failures else 0)
