"""plot-recording on a recording that shrinks while it is being read (a new run of the
application truncating it): one line naming the file and what happened, exit status 1, no
crash. The preloaded shim cuts the file right after plot-recording maps it.
Usage: shrinking_file.py <plot-recording> <shim library> <work folder>"""
import os
import subprocess
import sys

PROGRAM, SHIM, WORK = sys.argv[1:4]
os.makedirs(WORK, exist_ok=True)
path = os.path.join(WORK, "shrinking.csv")
failures = []

# name, size cut to: to nothing, and in the middle of a line past the first page
CASES = [("cut to nothing", 0), ("cut mid-line", 10_000 * 24 + 7)]
for name, size in CASES:
    with open(path, "w", newline="\n") as f:
        f.write("time_s,channel,value\n")
        for k in range(100_000):  # about 2.4 MB
            f.write(f"{1 + k * 0.00025:.6f},{k % 8},{k % 50 / 10:.9g}\n")
    env = dict(os.environ, LD_PRELOAD=SHIM, QOR_SHRINK_FILE=path, QOR_SHRINK_TO=str(size))
    done = subprocess.run([PROGRAM, "--summary", path], env=env, capture_output=True, text=True,
                          timeout=60)
    lines = done.stderr.splitlines()
    got = (done.returncode, lines, os.path.getsize(path))
    expected = (1, [f"plot-recording: {path}: changed while being read (it shrank: "
                    "a new run writing it?)"], size)
    if got != expected:
        failures.append(f"{name}: got {got!r}, expected {expected!r}")

for failure in failures:
    print("FAIL", failure)
print(f"{'FAIL' if failures else 'ok'}: shrinking file, {len(failures)} problem(s)")
sys.exit(1 if failures else 0)
