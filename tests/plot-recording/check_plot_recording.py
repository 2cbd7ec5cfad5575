"""plot_recording on recordings of known content: every number of the summary, the size of
the picture, and the message for each kind of bad input.
Usage: check_plot_recording.py <plot_recording> <work folder>"""
import math
import os
import re
import struct
import subprocess
import sys

PROGRAM, WORK = sys.argv[1], sys.argv[2]
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


# ---- The known recording ------------------------------------------------------------------
# Steps in microseconds, as the board plays them: channels 0, 3 and 5 written 3 us apart.
# Step intervals outside holds: 600 x 4.5 ms (catch-up), 1370 x 5 ms, 26 x 5.25 ms, 3 x 6 ms,
# 1 x 7 ms: nearest ranks of 2000 give median 5, 99th 5.25, 99.9th 6, maximum 7 ms.
START = 2_000_000
HOLD1, HOLD2 = 300_000, 800_000
normal_a = [5000] * 700
for k in range(26):
    normal_a[12 + 25 * k] = 5250
for k in (100, 300, 500):
    normal_a[k] = 6000
normal_a[650] = 7000
CATCH_UP = [4500] * 600
intervals = normal_a + [HOLD1] + CATCH_UP + [HOLD2] + [5000] * 700
steps = [START]
for gap in intervals:
    steps.append(steps[-1] + gap)
CHANNELS = (0, 3, 5)
NON_FINITE = {100: "inf", 101: "-inf", 102: "nan"}  # channel 3 at these steps


def value(channel, k):
    if channel == 3 and k in NON_FINITE:
        return NON_FINITE[k]
    return f"{[math.sin(k / 30.0) * 5, (k % 200) / 40.0 - 2.5, 1.5][CHANNELS.index(channel)]:.9g}"


def write_known(path):
    with open(path, "w", newline="\n") as f:
        f.write("time_s,channel,value\n")
        for k, t in enumerate(steps):
            for i, c in enumerate(CHANNELS):
                f.write(f"{(t + 3 * i) / 1e6:.6f},{c},{value(c, k)}\n")
        f.write(f"{(steps[-1] + 5000) / 1e6:.6f},0,0.12")  # the writer stopped mid-line
    return 1 + 3 * len(steps) + 1  # line number of the truncated line


def windows_of(times):
    """Steps in each whole 1 s window from the first step (independent count)."""
    first, last = times[0], times[-1]
    whole = (last - first) // 1_000_000
    return [sum(1 for t in times if first + w * 1_000_000 <= t < first + (w + 1) * 1_000_000)
            for w in range(whole)]


def run(*args):
    p = subprocess.run([PROGRAM, *args], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def summary_fields(text):
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def check_known():
    rec = os.path.join(WORK, "known.csv")
    truncated_line = write_known(rec)
    per_second = windows_of(steps)
    span_s = (steps[-1] - steps[0]) / 1e6

    # Whole recording, with picture: 3 channels drawn.
    png = os.path.join(WORK, "known.png")
    rc, out, err = run(rec, png)
    check("known: exit", rc, 0)
    check("known: truncated line reported", f"line {truncated_line}: truncated last line" in err, True)
    f = summary_fields(out)
    last_value = steps[-1] + 6
    check("known: duration", f.get("duration"),
          f"{(last_value - START) / 1e6:.6f} s ({START / 1e6:.6f} to {last_value / 1e6:.6f} s)")
    n = len(steps)
    check("known: values per channel", f.get("values per channel"), f"0: {n}, 3: {n}, 5: {n}")
    check("known: not finite", f.get("values not finite (drawn at the panel's edge)"),
          "channel 3: 1 inf, 1 -inf, 1 nan")
    check("known: steps", f.get("output steps"), f"{n} (channel 0)")
    check("known: mean rate", f.get("mean steps per second"), f"{(n - 1) / span_s:.2f}")
    check("known: windows", f.get("steps per second over 1 s windows"),
          f"lowest {min(per_second)}, highest {max(per_second)}")
    check("known: catch-up shows in the windows", max(per_second) in (222, 223), True)
    # Each hold runs from channel 5's last value to channel 0's next: 6 us short of the gap.
    check("known: holds", f.get("holds (no value for over 7.5 ms)"),
          f"2, {(HOLD1 - 6 + HOLD2 - 6) / 1e6:.6f} s in all")
    check("known: longest span", f.get("longest span without a step"), "800.000 ms")
    check("known: step interval", f.get("step interval (ms)"),
          "median 5.000, 99th percentile 5.250, 99.9th percentile 6.000, maximum 7.000 "
          "(2000 intervals, holds apart)")
    check("known: picture", png_size(png), (1200, 240 + 120 * 3))

    # A subset of channels: steps from the lowest channel shown; holds from 3 to 5 only.
    png = os.path.join(WORK, "subset.png")
    rc, out, _ = run("--channels", "3,5", rec, png)
    f = summary_fields(out)
    check("subset: exit", rc, 0)
    check("subset: values per channel", f.get("values per channel"), f"3: {n}, 5: {n}")
    check("subset: steps", f.get("output steps"), f"{n} (channel 3)")
    check("subset: holds", f.get("holds (no value for over 7.5 ms)"),
          f"2, {(HOLD1 - 3 + HOLD2 - 3) / 1e6:.6f} s in all")
    check("subset: picture", png_size(png), (1200, 240 + 120 * 2))

    # A window inside the catch-up stretch: only 4.5 ms steps, no hold.
    lo, hi = 6_000_000, 8_000_000
    inside = [t for t in steps if lo <= t <= hi]
    rc, out, _ = run("--summary", "--from", "6", "--to", "8", rec)
    f = summary_fields(out)
    check("window: exit", rc, 0)
    check("window: steps", f.get("output steps"), f"{len(inside)} (channel 0)")
    check("window: mean rate", f.get("mean steps per second"),
          f"{(len(inside) - 1) / ((inside[-1] - inside[0]) / 1e6):.2f}")
    check("window: holds", f.get("holds (no value for over 7.5 ms)"), "0, 0.000000 s in all")
    check("window: step interval", f.get("step interval (ms)"),
          f"median 4.500, 99th percentile 4.500, 99.9th percentile 4.500, maximum 4.500 "
          f"({len(inside) - 1} intervals, holds apart)")
    check("window: no picture with --summary", "picture:" in out, False)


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
    ("time backwards", GOOD + "1.004000,0,0.7\n", [], 1,
     "line 4: time goes backwards, 1.004000 s after 1.005000 s"),
    ("no value in the window", GOOD, ["--from", "5"], 1, "no values in the chosen time window"),
    ("to before from", GOOD, ["--from", "2", "--to", "1"], 2, "--to must come after --from"),
    ("channel list", GOOD, ["--channels", "0,9"], 2, "--channels: not a list of channels 0 to 7"),
    ("from not seconds", GOOD, ["--from", "soon"], 2, "--from: not a time in seconds"),
]


def check_bad_input():
    for name, content, args, status, message in BAD_INPUT:
        path = os.path.join(WORK, "missing.csv" if content is None else "bad.csv")
        if content is not None:
            with open(path, "w", newline="\n") as f:
                f.write(content)
        rc, out, err = run("--summary", *args, path)
        check(f"bad input '{name}': exit", rc, status)
        check(f"bad input '{name}': message {message!r} in {err.strip()!r}", message in err, True)


# Accepted: Windows ends of line (the DLL's simulator under wine), %.9g forms, values that a
# float cannot hold; a truncated line is skipped and the rest drawn.
def check_accepted():
    path = os.path.join(WORK, "forms.csv")
    with open(path, "w", newline="") as f:
        f.write("time_s,channel,value\r\n1.000000,1,-1.5e-05\r\n1.005,1,INF\r\n1.010000,1,-nan\r\n"
                "1.015000,2,3\r\n1.020000,1,-nan(ind)\r\n1.020001,1,12")
    png = os.path.join(WORK, "forms.png")
    rc, out, err = run(path, png)
    f = summary_fields(out)
    check("accepted: exit", rc, 0)
    check("accepted: truncated line", "line 7: truncated last line (no end of line), skipped: \"1.020001,1,12\"" in err, True)
    check("accepted: values", f.get("values per channel"), "1: 4, 2: 1")
    check("accepted: not finite", f.get("values not finite (drawn at the panel's edge)"),
          "channel 1: 1 inf, 0 -inf, 2 nan")
    check("accepted: steps", f.get("output steps"), "4 (channel 1)")
    check("accepted: picture", png_size(png), (1200, 240 + 120 * 2))


os.makedirs(WORK, exist_ok=True)
check_known()
check_bad_input()
check_accepted()
for failure in failures:
    print("FAIL", failure)
print(f"{'FAIL' if failures else 'ok'}: plot_recording, {len(failures)} problem(s)")
sys.exit(1 if failures else 0)
