"""The library's own recordings of streams on a board timer off its rate (the simulator's
QOR_SIM_INTERRUPT_RATE_FACTOR 0.5, 0.97, 1.03, 2), without interrupts (QOR_SIM_NO_INTERRUPTS)
and on a sound one, made by the Linux build in a real JVM: `plot-recording --summary` and the
viewer page in headless Chromium name a slow or fast timer with its measured rate, or "no
interrupts came", and the sound stream gets none of those words; a recording the library could
not write to its end is said to be cut, in both.
Usage: timer_words.py <plot-recording> <plot-recording.html> <java> <classes> <library dir> <work>"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lib"))
import chromium_page as page  # noqa: E402

PROGRAM, PAGE, JAVA, CLASSES, LIBRARY, WORK = sys.argv[1:7]
failures = []

# name, simulator settings, seconds fed, what the timer line must say (None: no timer line)
CASES = [
    ("factor-0.5", {"QOR_SIM_INTERRUPT_RATE_FACTOR": "0.5"}, 2.5, ("slow", 2000)),
    ("factor-0.97", {"QOR_SIM_INTERRUPT_RATE_FACTOR": "0.97"}, 2.5, ("slow", 3880)),
    ("factor-1.03", {"QOR_SIM_INTERRUPT_RATE_FACTOR": "1.03"}, 2.5, ("fast", 4120)),
    ("factor-2", {"QOR_SIM_INTERRUPT_RATE_FACTOR": "2"}, 2.5, ("fast", 8000)),
    ("no-interrupts", {"QOR_SIM_NO_INTERRUPTS": "1"}, 1.5, ("none", 0)),
    ("sound", {}, 2.5, None),
]


def check(what, ok, detail):
    if not ok:
        failures.append(f"{what}: {detail}")


def record(name, settings, seconds):
    path = os.path.join(WORK, name + ".csv")
    env = {k: v for k, v in os.environ.items() if not k.startswith("QOR_SIM_")}
    env.update(settings, QOR_OMEGAPIO_RECORD=path)
    run = subprocess.run([JAVA, "-Djava.library.path=" + LIBRARY, "-cp", CLASSES,
                          "qor.omegapio.LinuxJvmTest", "fed-stream", str(seconds)],
                         env=env, capture_output=True, text=True, timeout=60)
    check(f"{name}: the stream", run.returncode == 0 and "0 failed" in run.stdout, run.stdout + run.stderr)
    return path


def judge(name, text, expected):
    """The verdict lines of a summary, checked against what the case must say."""
    verdicts = [line for line in text.splitlines() if line.startswith("timer: ")]
    words = re.findall(r"\b(slow|fast)\b|no interrupts came", text)
    if expected is None:
        check(f"{name}: no verdict on a sound timer", verdicts == [] and words == [], text)
        rate = re.search(r"^timer rate \(from the waits' spacing\): ([0-9.]+) ", text, re.M)
        check(f"{name}: its rate measured", rate and abs(float(rate.group(1)) / 4000 - 1) < 0.002, text)
        return verdicts
    kind, rate = expected
    check(f"{name}: one verdict", len(verdicts) == 1, text)
    if kind == "none":
        check(f"{name}: no interrupts came", verdicts == [
            "timer: no interrupts came (none in the first second after the start, 36 blocks queued then): "
            "the board's timer or its interrupt does not work, and the output is held for want of them, "
            "not for want of blocks"], text)
        return verdicts
    m = re.fullmatch(r"timer: the board's timer runs ([0-9.]+) % (slow|fast): ([0-9.]+) interrupts a second, "
                     r"not 4000 \(tolerance 0\.5 %\), so the library plays at ([0-9.]+) steps a second; "
                     r"the step rate, the silences over 7\.5 ms and the merged waits here are the timer's, "
                     r"the recorded holds begun by an empty queue the application's", verdicts[0]) \
        if verdicts else None
    check(f"{name}: the timer named {kind} with its rate", m and m.group(2) == kind
          and abs(float(m.group(3)) / rate - 1) < 0.002 and abs(float(m.group(4)) / (rate / 20) - 1) < 0.002
          and abs(float(m.group(1)) - abs(rate / 40 - 100)) < 0.2, text)
    return verdicts


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    recordings = []
    for name, settings, seconds, expected in CASES:
        path = record(name, settings, seconds)
        summary = subprocess.run([PROGRAM, "--summary", path], capture_output=True, text=True).stdout
        recordings.append((name, path, summary, judge(name, summary, expected)))
    # A recording the library could not write to its end, as its writer cuts it.
    cut = os.path.join(WORK, "cut.csv")
    with open(cut, "w") as f:
        f.write("time_s,channel,value\n#start,0.000000,1,2027-01-01T00:00:00Z\n#hold,0.000000,on,-1\n"
                "0.100000,0,1\n#hold,0.100000,off\n0.105000,0,2\n#cut,0.105000,No space left on device\n")
    summary = subprocess.run([PROGRAM, "--summary", cut], capture_output=True, text=True).stdout
    verdicts = [line for line in summary.splitlines() if line.startswith("recording cut")]
    check("cut: the summary says so", verdicts == [
        "recording cut at 0.105000 s: the library could not write the file any more (No space left on "
        "device); the stream played on"] and "no end line (the library could not write the file to its end)"
        in summary, summary)
    recordings.append(("cut", cut, summary, verdicts))
    driver = page.start(PAGE)
    try:
        for name, path, summary, verdicts in recordings:
            page.open_recording(driver, path)
            check(f"{name}: the page's summary is plot-recording's", page.text(driver, "summary") == summary,
                  page.text(driver, "summary"))
            check(f"{name}: the page's notice is the verdict", page.text(driver, "notices") == "\n".join(verdicts),
                  page.text(driver, "notices"))
            driver.save_screenshot(os.path.join(WORK, name + ".png"))
        check("console errors", page.console_errors(driver) == [], page.console_errors(driver))
    finally:
        driver.quit()
    for failure in failures:
        print("FAIL", failure)
    print(f"{'FAIL' if failures else 'ok'}: the timer's words in the summary and on the page, "
          f"{len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
