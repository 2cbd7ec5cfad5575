#!/usr/bin/env python3
"""The check program qoromegapiox86check.exe under 32-bit wine, one case a run:

    check_cases.py --root CHECKOUT --fixtures DIR --run DIR CASE

The program from dist/ goes into a run folder of its own, with dist/sim/PIODA.dll, a fixture
PIODA.dll (from DIR) or none; the simulated board's fault variables set the faults. Prints
what it checked, and exits 1 with the program's output on the first check that fails.
"""
import argparse
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

PROGRAM = "qoromegapiox86check.exe"
STEPS_PER_SECOND = 200.0  # the nominal pace the test signal is laid out at
FULL_SCALE = 32767


class Failed(Exception):
    pass


class Check:
    def __init__(self, root, fixtures, run):
        self.root, self.fixtures, self.run = (Path(p).resolve() for p in (root, fixtures, run))
        shutil.rmtree(self.run, ignore_errors=True)
        self.run.mkdir(parents=True)
        shutil.copy(self.root / "dist" / PROGRAM, self.run)

    def driver(self, source):
        """PIODA.dll beside the program: 'sim', a fixture folder's name, or None."""
        target = self.run / "PIODA.dll"
        target.unlink(missing_ok=True)
        if source == "sim":
            shutil.copy(self.root / "dist" / "sim" / "PIODA.dll", target)
        elif source:
            shutil.copy(self.fixtures / source / "PIODA.dll", target)

    def command(self, args, bits=32, folder=None):
        return ["bash", str(self.root / "tools" / "wine-run.sh"), str(bits),
                str((folder or self.run) / PROGRAM)] + list(args)

    def prefix(self, bits):
        """A wine prefix of its own, whose named objects no other case's programs see: the
        board's mark of one case would be another's board in use."""
        return {"QOR_WINE_PREFIX": str(self.root / "build" / f"wine{bits}-board-marks")}

    def environment(self, extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QOR_SIM_")}
        env.update(extra or {})
        return env

    def start(self, args=(), env=None):
        return subprocess.Popen(self.command(args), cwd=self.run, env=self.environment(env),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def __call__(self, args=(), env=None, status=None):
        done = subprocess.run(self.command(args), cwd=self.run, env=self.environment(env),
                              capture_output=True, text=True, timeout=150)
        self.last = done
        if status is not None and done.returncode not in (status if isinstance(status, tuple)
                                                           else (status,)):
            raise Failed(f"exit status {done.returncode}, expected {status}")
        return done.stdout

    def expect(self, text, output):
        if text not in output:
            raise Failed(f"missing from the output: {text!r}")

    def refuse(self, text, output):
        if text in output:
            raise Failed(f"in the output and should not be: {text!r}")


def verdict(output):
    lines = [l for l in output.splitlines() if l.startswith("verdict: ")]
    if len(lines) != 1 or output.splitlines()[-1] != lines[0]:
        raise Failed("the last line is not the one verdict")
    return lines[0]


START_STEPS = [
    "PIODA.dll: loaded, its nine functions found by ordinal",
    "driver open (PIODA_DriverInit): ok, status 0",
    "boards found (PIODA_SearchCard, card 0x800400): 1, status 0",
    "board 0's I/O base (PIODA_GetConfigAddressSpace): 0xD800, status 0",
    "timer programmed (pioSetTimerCounter: counter 0, control 0x36, count 1000): status 0",
    "timer-ready bit (port 0xD807, bit 0): seen after 1 read,",
    "interrupt installed (PIODA_IntInstall): ok, status 0",
]
STOP_STEPS = ["interrupt removed (pioInterruptRemove)", "driver closed (pioDriverClose): status 0"]


def case_runs(check):
    check.driver("sim")
    out = check(status=(0, 13))
    for text in START_STEPS + STOP_STEPS + [
            "(this program's folder): found", "PIODA.dll: file version 1.0.0.0",
            "FileDescription: Simulated OME-PIO-DA8 board driver for qor",
            "counting interrupts for 3 s at the output thread's priority (time-critical, 15)",
            "output steps: ", "gap between signalled waits: usual "]:
        check.expect(text, out)
    # On a busy machine the emulated thread may lose interrupts; the timer's rate is right.
    check.expect("(exit status 0)" if check.last.returncode == 0 else
                 "verdict: this PC cannot keep up with the interrupts (exit status 13)",
                 verdict(out))
    check.refuse("0.0 written", out)
    counted = float(out.split(" signalled waits in ")[1].split()[0])
    longest = float(out.split(", longest ")[1].split()[0]) / 1e3
    if not 0 < longest < counted:
        raise Failed(f"the longest gap {longest} s is not within the {counted} s counted")


# A start step that fails on the simulated board: (variable, status, lines, verdict). The
# driver is closed all the same, and no interrupt was installed to remove.
START_FAULTS = {
    "driver-fails": ("QOR_SIM_DRIVER_FAIL", 6, [
        "driver open (PIODA_DriverInit): FAILED, status 1",
        "start code 2: Error: PIODA_DriverInit (OME-PIO-DA8 board missing?)"],
        "the driver does not open (PIODA_DriverInit) (exit status 6)"),
    "no-board": ("QOR_SIM_NO_BOARD", 7, [
        "boards found (PIODA_SearchCard, card 0x800400): 0, status 0",
        "start code 3: Error: PIODA_SearchCard (OME-PIO-DA8 board missing?)"],
        "no OME-PIO-DA8 board found (PIODA_SearchCard) (exit status 7)"),
}


def start_fault(name):
    def case(check):
        variable, status, lines, words = START_FAULTS[name]
        check.driver("sim")
        out = check(env={variable: "1"}, status=status)
        for text in lines + ["driver closed (pioDriverClose)"]:
            check.expect(text, out)
        check.refuse("interrupt removed", out)
        check.expect("verdict: " + words, verdict(out))
    return case


def case_no_interrupts(check):
    check.driver("sim")
    out = check(["--seconds", "1"], env={"QOR_SIM_NO_INTERRUPTS": "1"}, status=11)
    for text in START_STEPS + STOP_STEPS + ["interrupts: 0 signalled waits",
                                            "meaning: interrupts missing"]:
        check.expect(text, out)
    check.expect("verdict: interrupts missing (exit status 11)", verdict(out))


# The simulated board's timer at these factors of its rate: (factor, status). Within 0.5 % the
# timer keeps its rate; outside it runs fast or slow by that much, measured from the gaps, or
# at the least where the waits do not follow every interrupt.
RATE_TABLE = [(0.01, 12), (0.05, 12), (0.2, 12), (0.5, 12), (0.8, 12), (0.92, 12), (0.99, 12),
              (0.997, 0), (1.003, 0), (1.01, 12), (1.08, 12), (1.12, 12), (2, 12), (100, 12)]
# A busy machine delays the simulated timer's own signals into bunches: the program must then
# say that the gaps cannot tell, and may not judge the rate from them.
CANNOT_TELL = "the gaps cannot tell whether the board's timer is off its rate as well"


def measured(out, factor):
    """The rate the program measured, checked against the figures beside it."""
    prefix = "\nthe board's timer: "
    check_line = out.split(prefix)[1].splitlines()[0]
    at_least = check_line.startswith("at least ")
    rate = float(check_line.removeprefix("at least ").split()[0])
    off = float(check_line.split(" interrupts a second, ")[1].split()[0])
    if abs(off - 100 * (rate / 4000 - 1)) > 0.01:
        raise Failed(f"{factor}: {check_line!r}: the % is not the rate's")
    # Near its rate to a tenth of the tolerance; twice as fast, a wait's jitter is twice the
    # share of a period.
    if not at_least and abs(rate / (4000 * factor) - 1) > (0.001 if factor < 2 else 0.005):
        raise Failed(f"{factor}: the rate is measured as {rate}, for {4000 * factor}")
    if at_least and rate > 4000 * factor * 1.001:
        raise Failed(f"{factor}: at least {rate}, above the timer's {4000 * factor}")
    return rate, at_least


def case_rate_factor(check):
    check.driver("sim")
    told = 0
    for factor, status in RATE_TABLE:
        out = check(["--seconds", "2"], env={"QOR_SIM_INTERRUPT_RATE_FACTOR": str(factor)},
                    status=(status, 13))
        rate, at_least = measured(out, factor)
        if check.last.returncode == 13:
            check.expect(CANNOT_TELL, out)
            print(f"{factor}: the gaps could not tell (a busy machine)")
            continue
        told += 1
        if status == 0:
            check.expect("meaning: the board's timer keeps its rate", out)
            check.expect("verdict: OK: ", verdict(out))
            print(f"{factor}: {rate:.1f} a second, status 0")
            continue
        said = re.search(r"meaning: the board's timer runs (at least )?([0-9.]+) % (fast|slow) ",
                         out)
        if not said or said[3] != ("fast" if factor > 1 else "slow") or \
                abs(float(said[2]) - 100 * abs(rate / 4000 - 1)) > 0.01:
            raise Failed(f"{factor}: the meaning does not say the rate: {said and said[0]}")
        check.expect("verdict: the board's timer is off its rate of 4000 interrupts a second"
                     " (exit status 12)", verdict(out))
        # What the library would play, by the same measure.
        steps = out.split("the library would play at ")[1].removeprefix("at least ")
        if abs(float(steps.split()[0]) - rate / 20) > 0.1:
            raise Failed(f"{factor}: the library would play {steps[:20]!r}, for {rate / 20}")
        # Up to 1.12 the PC follows every interrupt; at 100 it cannot; at 2 it may, or come in
        # bunches, when the rate is the least the waits give.
        if (at_least and factor < 2) or (not at_least and factor >= 100):
            raise Failed(f"{factor}: the rate is {'not ' if at_least else ''}measured")
        print(f"{factor}: {rate:.1f} a second{' at least' if at_least else ''}, status 12")
    if told == 0:
        raise Failed("no factor was told: the machine is too busy for the table")
    # Out of range, the factor is 1: the timer at its rate.
    out = check(["--seconds", "1"], env={"QOR_SIM_INTERRUPT_RATE_FACTOR": "101"}, status=(0, 13))
    check.refuse("meaning: the board's timer runs", out)


def case_busy_loops(check):
    """The sound board, its program and two busy loops on the same two cores, as on a busy
    two-core PC: it may say that this PC cannot keep up, never that the timer is off."""
    check.driver("sim")
    cores = sorted(os.sched_getaffinity(0))[-2:]
    pin = ["taskset", "-c", ",".join(map(str, cores))]
    loops = [subprocess.Popen(pin + ["sh", "-c", "while :; do :; done"]) for _ in range(2)]
    try:
        command = check.command(["--seconds", "2"])
        done = subprocess.run(pin + command, cwd=check.run, env=check.environment({}),
                              capture_output=True, text=True, timeout=150)
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    check.last = done
    if done.returncode not in (0, 13):
        raise Failed(f"exit status {done.returncode}, expected 0 or 13")
    check.refuse("meaning: the board's timer runs", done.stdout)
    measured(done.stdout, 1.0)
    print(verdict(done.stdout))


class Holder:
    """board_holder.exe: a program that holds the board through the DLL, as a JVM would."""

    def __init__(self, check, folder, bits, dll, shared="1"):
        self.process = subprocess.Popen(
            ["bash", str(check.root / "tools" / "wine-run.sh"), str(bits),
             str(folder / "board_holder.exe"), dll], cwd=folder,
            env=check.environment({"QOR_SIM_SHARED_BOARD": shared, **check.prefix(bits)}),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = []
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))
            if line.startswith("holder: process "):
                break
        said = re.fullmatch(r"holder: process (\d+), start code (-?\d+)", self.lines[-1] if
                            self.lines else "")
        if not said:
            raise Failed(f"the holder did not start: {self.lines} {self.process.stderr.read()}")
        self.id, self.code = int(said[1]), int(said[2])

    def stop(self):
        """native_cleanup; the process goes on until end()."""
        self.process.stdin.write("stop\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if line != "holder: stopped, 0\n":
            raise Failed(f"the holder did not stop: {line!r}")

    def end(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)

    def kill(self):
        """As a crash or the task manager would: no native_cleanup."""
        self.process.kill()
        self.process.wait(timeout=30)
        self.process.stdin.close()


def in_use_checks(check, folder, bits, dll):
    def run(args=(), env=None):
        return subprocess.run(check.command(args, bits, folder), cwd=folder,
                              env=check.environment({**(env or {}), **check.prefix(bits)}),
                              capture_output=True, text=True, timeout=150)

    def expect_status(done, statuses):
        check.last = done
        if done.returncode not in statuses:
            raise Failed(f"exit status {done.returncode}, expected {statuses}")
        return done.stdout

    csv = folder / "check-sim.csv"
    holders = []

    def hold(shared="1"):
        holders.append(Holder(check, folder, bits, dll, shared))
        return holders[-1]

    try:
        # A simulated board of the process's own, as by default: nothing marked.
        own = hold("0")
        expect_status(run(["--seconds", "1"]), (0, 13))
        own.stop()
        own.end()
        first = hold()
        if first.code != 0:
            raise Failed(f"the holder's start gave {first.code}")
        out = expect_status(run(env={"QOR_SIM_CSV": str(csv)}), (15,))
        check.expect(f"the board is in use: process {first.id} started it", out)
        check.expect("verdict: the board is in use by an application (exit status 15)",
                     verdict(out))
        check.refuse("PIODA.dll", out)
        if csv.exists():
            raise Failed("the check touched the driver of a board in use")
        out = expect_status(run(["--force", "--seconds", "1"]), (0, 13))
        check.expect("--force: checking all the same", out)
        # A second start on the held board: its code as ever, and one line naming the first.
        second = hold()
        said = [line for line in second.lines if "in use" in line]
        if second.code != 0 or said != [f"Warning: the OME-PIO-DA8 board is in use by process"
                                        f" {first.id}: both now drive it"]:
            raise Failed(f"a second start on a held board: {second.lines}")
        second.stop()
        second.end()
        expect_status(run(), (15,))   # the second never held it
        # native_cleanup ends the mark, while the process goes on.
        first.stop()
        expect_status(run(["--seconds", "1"]), (0, 13))
        first.end()
        # The mark goes with a process that is killed.
        killed = hold()
        expect_status(run(), (15,))
        killed.kill()
        for _ in range(10):
            done = run(["--seconds", "1"])
            if done.returncode != 15:
                break
            time.sleep(0.5)
        out = expect_status(done, (0, 13))
        print(f"{bits} bits: held by {first.id}, then {killed.id}; free after each")
    finally:
        for holder in holders:
            if holder.process.poll() is None:
                holder.kill()


def case_board_in_use(check):
    check.driver("sim")
    shutil.copy(check.root / "dist" / "qoromegapiox86win.dll", check.run)
    shutil.copy(check.fixtures / "board_holder.exe", check.run)
    in_use_checks(check, check.run, 32, "qoromegapiox86win.dll")
    # The 64-bit DLL: its helper runs the engine and marks the board for the JVM. The check
    # runs in the same 64-bit prefix, whose objects are the ones the helper made.
    folder = check.run / "64"
    folder.mkdir()
    for name in ("qoromegapioamd64win.dll", "qoromegapiox86host.exe", PROGRAM):
        shutil.copy(check.root / "dist" / name, folder)
    shutil.copy(check.root / "dist" / "sim" / "PIODA.dll", folder)
    shutil.copy(check.fixtures64 / "board_holder.exe", folder)
    in_use_checks(check, folder, 64, "qoromegapioamd64win.dll")


def case_no_driver(check):
    check.driver(None)
    out = check(status=3)
    # In the order Windows looks.
    at = 0
    for text in ["(this program's folder): not there", "(system folder): not there",
                 "(Windows folder): not there", "(current folder): not there",
                 "PIODA.dll: not found"]:
        check.expect(text, out)
        if out.index(text) < at:
            raise Failed(f"{text!r} comes before the folder looked in before it")
        at = out.index(text)
    check.refuse("driver open", out)
    check.expect("verdict: PIODA.dll not found (exit status 3)", verdict(out))


def case_missing_dependency(check):
    """Also a 64-bit DLL: both are found but do not load."""
    check.driver("missing-dependency")
    out = check(status=4)
    check.expect("PIODA.dll: no version resource", out)
    check.expect("PIODA.dll: found, but it does not load: a DLL it needs is missing", out)
    check.expect("Windows error 126", out)
    check.expect("  it needs qor_nowhere.dll: NOT FOUND", out)
    check.expect("  it needs KERNEL32.dll: there", out)
    check.refuse("driver open", out)
    check.expect("verdict: PIODA.dll found but it does not load (exit status 4)", verdict(out))
    # A 64-bit DLL in the 32-bit driver's place.
    shutil.copy(check.root / "dist" / "qorjsupportamd64win.dll", check.run / "PIODA.dll")
    out = check(status=4)
    check.expect("PIODA.dll: found, but it does not load: not a 32-bit Windows DLL", out)
    check.expect("  the file is not for 32-bit x86 (machine 0x8664: a 64-bit DLL)", out)
    # No Windows DLL at all: one line says so, and nothing reads it as one.
    (check.run / "PIODA.dll").write_text("not a driver\n")
    out = check(status=4)
    said = [line for line in out.splitlines() if "DLL" in line]
    if said != ["PIODA.dll: found, but it does not load: the file is not a Windows DLL"]:
        raise Failed(f"a text file as PIODA.dll: {said}")
    check.refuse("%1", out)
    check.expect("verdict: PIODA.dll found but it does not load (exit status 4)", verdict(out))


def case_incomplete_driver(check):
    check.driver("incomplete-driver")
    out = check(status=5)
    check.refuse("ordinal 5 ", out)
    for ordinal, name in [(6, "pioDriverClose"), (16, "PIODA_IntInstall"), (24, "pioWriteChannel")]:
        check.expect(f"PIODA.dll: has no function at ordinal {ordinal} ({name})", out)
    check.refuse("driver open", out)
    check.expect("verdict: PIODA.dll lacks functions the library needs (exit status 5)",
                 verdict(out))


def case_bad_arguments(check):
    # The board is never touched: the simulator opens its recording at the first driver open.
    check.driver("sim")
    csv = check.run / "sim.csv"
    for args in (["--seconds", "0"], ["--play", "8"], ["--play", "0", "--signal", "square"],
                 ["--record", str(check.run / "r.csv")], ["--frequency", "5"], ["--loud"],
                 ["--play", "0", "--frequency", "0x10"], ["--play", "0", "--amplitude", " 0x1p3"]):
        out = check(args, env={"QOR_SIM_CSV": str(csv)}, status=2)
        if out:
            raise Failed(f"{args}: standard output is not empty")
        err = check.last.stderr.splitlines()
        if len(err) != 2 or not err[0].startswith("qoromegapiox86check: ") or \
                not err[1].startswith("usage: qoromegapiox86check "):
            raise Failed(f"{args}: standard error is not the fault and the usage line: {err}")
        if csv.exists() or (check.run / "r.csv").exists():
            raise Failed(f"{args}: the board or the recording was touched")
    check(["--seconds", "2", "--verbose"], status=2)
    check.expect("qoromegapiox86check: unknown argument --verbose", check.last.stderr)
    # The usage, with the shortest count that measures the rate well, or the version: status 0
    # whatever stands before, the board never touched.
    for args in (["--help"], ["/?"], ["--seconds", "5", "--help"], ["-h"]):
        out = check(args, env={"QOR_SIM_CSV": str(csv)}, status=0)
        if not out.startswith("usage: qoromegapiox86check "):
            raise Failed(f"{args}: no usage")
        check.expect("from 1 s on, the timer's rate is measured to a tenth of the 0.5 % it may"
                     " stray", out)
    out = check(["--version"], env={"QOR_SIM_CSV": str(csv)}, status=0)
    if not re.fullmatch(r"qoromegapiox86check \d+\.\d+\.\d+\n", out):
        raise Failed(f"--version: {out!r}")
    if csv.exists():
        raise Failed("--help or --version touched the board")
    # A recording that cannot be written stops the check before the board too.
    out = check(["--play", "0", "--record", str(check.run / "nowhere" / "r.csv")],
                env={"QOR_SIM_CSV": str(csv)}, status=1)
    check.expect("recording: cannot write ", out)
    check.refuse("PIODA.dll", out)
    if csv.exists():
        raise Failed("a recording that cannot be written: the board was touched")


def read_csv(path):
    lines = path.read_text().splitlines()
    if lines[0] != "time_s,channel,value":
        raise Failed(f"{path.name}: header {lines[0]!r}")
    rows = []
    for line in lines[1:]:
        t, c, v = line.split(",")
        rows.append((float(t), int(c), v))
    return rows


def by_channel(rows):
    channels = {}
    for _, c, v in rows:
        channels.setdefault(c, []).append(v)
    return channels


def check_recording(check, recording, simulated, channels, expected):
    """The program's recording equals what the board got, value for value; each channel
    played `expected(step)` from step 0, then 0.0 once."""
    ours, board = read_csv(recording), read_csv(simulated)
    if [(c, v) for _, c, v in ours] != [(c, v) for _, c, v in board]:
        raise Failed("the recording differs from what the simulated board got")
    times = [t for t, _, _ in ours]
    if times != sorted(times):
        raise Failed("the recording's times go back")
    played = by_channel(ours)
    if sorted(played) != channels:
        raise Failed(f"channels {sorted(played)} played, expected {channels}")
    for c, values in played.items():
        if values[-1] != "0":
            raise Failed(f"channel {c} does not end with 0.0: {values[-3:]}")
        signal = [float(v) for v in values[:-1]]
        if len(signal) < 100:
            raise Failed(f"channel {c}: only {len(signal)} values")
        for step, value in enumerate(signal):
            # Within one sample step of the signal asked for: the ends of the 16-bit samples.
            if abs(value - expected(step)) > 2.0 / FULL_SCALE:
                raise Failed(f"channel {c}, step {step}: {value}, expected {expected(step)}")
    return len(ours)


def case_play_record(check):
    check.driver("sim")
    recording, simulated = check.run / "sine.csv", check.run / "sim-sine.csv"
    out = check(["--seconds", "2", "--play", "0,2", "--signal", "sine", "--frequency", "5",
                 "--amplitude", "2", "--record", str(recording)],
                env={"QOR_SIM_CSV": str(simulated)}, status=(0, 13))
    check.expect("playing a sine of 5 Hz, amplitude 2 V on channels 0,2, every 20th interrupt", out)
    check.expect("0.0 written to channels 0,2", out)
    values = check_recording(check, recording, simulated, [0, 2],
                             lambda n: 2.0 * math.sin(2 * math.pi * 5 * n / STEPS_PER_SECOND))
    check.expect(f"recording: {recording}, {values} values", out)
    if check.viewer:
        summary = subprocess.run([check.viewer, "--summary", str(recording)], capture_output=True,
                                 text=True, timeout=60)
        if summary.returncode != 0 or "values per channel: 0: " not in summary.stdout:
            raise Failed(f"plot-recording does not read the recording: {summary.stderr}")
    # A constant is exact: the amplitude itself at every step.
    recording, simulated = check.run / "constant.csv", check.run / "sim-constant.csv"
    check(["--seconds", "1", "--play", "5", "--signal", "constant", "--amplitude", "-1.25",
           "--record", str(recording)], env={"QOR_SIM_CSV": str(simulated)}, status=(0, 13))
    check_recording(check, recording, simulated, [5], lambda n: -1.25)
    if set(by_channel(read_csv(recording))[5][:-1]) != {"-1.25"}:
        raise Failed("the constant is not -1.25 at every step")


def case_ctrl_c(check):
    check.driver("sim")
    recording, simulated = check.run / "stopped.csv", check.run / "sim-stopped.csv"
    process = check.start(["--seconds", "60", "--play", "1-3", "--signal", "ramp",
                           "--record", str(recording)], env={"QOR_SIM_CSV": str(simulated)})
    output = []
    for line in process.stdout:
        output.append(line)
        if line.startswith("counting interrupts"):
            break
    time.sleep(1.5)
    started = time.monotonic()
    process.send_signal(signal.SIGINT)
    # Up to the verdict: a wine server started by this run keeps the pipe open after the end.
    stopped_in = None
    for line in process.stdout:
        output.append(line)
        if line.startswith("verdict: "):
            stopped_in = time.monotonic() - started
            break
    process.wait(timeout=30)
    out = "".join(output)
    check.last = subprocess.CompletedProcess(process.args, process.returncode, out,
                                             process.stderr.read())
    if process.returncode != 14:
        raise Failed(f"exit status {process.returncode}, expected 14")
    check.expect("verdict: stopped before the end, by Ctrl+C (exit status 14)", verdict(out))
    for text in ["0.0 written to channels 1,2,3"] + STOP_STEPS:
        check.expect(text, out)
    check_recording(check, recording, simulated, [1, 2, 3],
                    lambda n: (2 * ((n / STEPS_PER_SECOND) % 1.0) - 1.0))
    print(f"verdict {stopped_in:.2f} s after the Ctrl+C")


CASES = {name[5:].replace("_", "-"): f for name, f in globals().items() if name.startswith("case_")}
CASES.update({name: start_fault(name) for name in START_FAULTS})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--fixtures64", help="the win64 tree's fixtures (the 64-bit holder)")
    parser.add_argument("--run", required=True)
    parser.add_argument("--plot-recording", help="the viewer, which must read the recordings")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    check = Check(args.root, args.fixtures, args.run)
    check.fixtures64 = Path(args.fixtures64).resolve() if args.fixtures64 else None
    check.viewer = args.plot_recording
    check.last = None
    try:
        CASES[args.case](check)
    except (Failed, subprocess.TimeoutExpired) as failure:
        print(f"FAIL: {args.case}: {failure}")
        if check.last is not None:
            print("--- standard output ---\n" + (check.last.stdout or ""))
            print("--- standard error ---\n" + (check.last.stderr or ""))
        return 1
    print(f"PASS: {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
