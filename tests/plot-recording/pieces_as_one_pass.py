"""plot-recording's pass in pieces on several threads gives what its one pass in order gives:
the same summary, the same picture's data, the same message and exit status for bad input, on
recordings whose features cross the pieces' edges (holds, gaps of a channel, 1 s windows, a
channel that begins late, the library's own lines, more of them than a piece gathers), read
with pieces from one byte to a megabyte.
Usage: pieces_as_one_pass.py <plot-recording> <make_library_recording> <work folder>"""
import os
import random
import subprocess
import sys

PROGRAM, GENERATOR, WORK = sys.argv[1:4]
IN_ORDER = {"QOR_PLOT_RECORDING_THREADS": "1"}
IN_PIECES = [{"QOR_PLOT_RECORDING_THREADS": "4", "QOR_PLOT_RECORDING_PIECE_BYTES": str(n)}
             for n in (1, 333, 65536, 1 << 20)] + [{}]
failures = []


def made_up_recording():
    """About 80 s of eight channels with what the pass counts across lines: jittered steps,
    holds, a channel that pauses for 15 s, one that begins at 60 % of the recording, values not
    finite, and the library's lines of every kind."""
    rnd = random.Random(7)
    out = ["time_s,channel,value", "#start,0.000000,8,2027-01-03T10:00:00Z", "# a comment"]
    t = 5000
    hold = False
    for step in range(16_000):
        if step % 997 == 500:
            out.append(f"#hold,{t / 1e6:.6f},on,{step % 8}")
            hold = True
            t += rnd.choice((8_000, 120_000, 2_300_000))
        if hold:
            out.append(f"#hold,{t / 1e6:.6f},off")
            hold = False
        if step % 3001 == 1000:
            out.append(f"#catchup,{t / 1e6:.6f},{1 + step % 2},19")
        if step % 3001 == 1600:
            out.append(f"#catchup,{t / 1e6:.6f},0,20")
        if step % 2400 == 2399:
            out.append(f"#clockcheck,{t / 1e6:.6f},120,{(19, 20, '-')[step % 3]}")
        if step % 313 == 0:
            out.append(f"#merged,{t / 1e6:.6f},{1 + step % 5}")
        if step % 5000 == 4999:
            out.append(f"#timer,{t / 1e6:.6f},{3990 + step % 20}.000,5.000")
            out.append(f"#lost,{t / 1e6:.6f},{1 + step % 7}")
            out.append(f"#later-kind,{t / 1e6:.6f},what a later library writes")
        for c in range(8):
            if c == 5 and 5_000 <= step < 8_000:
                continue
            if c == 6 and step < 9_600:
                continue
            value = ("inf", "-inf", "nan")[step % 3] if c == 3 and step % 1111 == 0 else \
                f"{((step * (c + 3)) % 2001) / 200.0 - 5:.9g}"
            out.append(f"{(t + 3 * c) / 1e6:.6f},{c},{value}")
        t += rnd.choice((5000, 5000, 5000, 4500, 5250, 6000, 7500, 7501))
    out.append(f"#end,{t / 1e6:.6f},0")
    return "\n".join(out) + "\n"


def write(name, text):
    path = os.path.join(WORK, name)
    with open(path, "w", newline="\n") as f:
        f.write(text)
    return path


def at_share(text, share, change):
    """`text` with the line at `share` of its lines given to `change` (a list of lines back)."""
    lines = text.split("\n")
    k = int(len(lines) * share)
    while lines[k].startswith("#"):
        k += 1
    lines[k:k + 1] = change(lines[k])
    return "\n".join(lines)


def run(env, args):
    done = subprocess.run([PROGRAM] + args, env=dict(os.environ, **env), capture_output=True,
                          text=True, timeout=300)
    script = args[args.index("--script") + 1] if "--script" in args else None
    drawn = open(script).read() if script and os.path.exists(script) else None
    if script and os.path.exists(script):
        os.remove(script)
    return done.returncode, done.stdout, done.stderr, drawn


def compare(name, args):
    expected = run(IN_ORDER, args)
    for env in IN_PIECES:
        got = run(env, args)
        if got != expected:
            which = [what for what, a, b in zip(("status", "summary", "messages", "picture"), got, expected) if a != b]
            failures.append(f"{name}, {env or 'default pieces'}: {', '.join(which)} differ from the pass in order: "
                            f"got {got[:3]!r}, expected {expected[:3]!r}")
    return expected


def main():
    os.makedirs(WORK, exist_ok=True)
    made = made_up_recording()
    library = os.path.join(WORK, "library.csv")
    subprocess.run([GENERATOR, "20", library], check=True)
    script = os.path.join(WORK, "drawn.gp")
    picture = os.path.join(WORK, "drawn.png")
    # name, arguments, exit status and what the summary or the message says
    cases = [
        ("the library's recording of 20 MB", ["--script", script, library, picture], 0, "recorded holds: 5,"),
        ("a recording with every feature", ["--script", script, write("made.csv", made), picture], 0,
         "timer rate (from the waits' spacing)"),
        ("channels 2 and 6 alone", ["--summary", "--channels", "2,6", write("made.csv", made)], 0,
         "values per channel: 2: 16000, 6: 6400"),
        ("a bad value line late", ["--summary", write("bad-value.csv", at_share(made, 0.7, lambda l: [l, "7.5,1,x"]))],
         1, "not time,channel,value"),
        ("a time going backwards", ["--summary", write("backwards.csv", at_share(
            made, 0.5, lambda l: [l, "0.000100," + l.split(",", 1)[1]]))], 1, "time goes backwards"),
        ("a library line that does not fit its kind", ["--summary", write("bad-hold.csv", at_share(
            made, 0.8, lambda l: [l, "#hold," + l.split(",")[0] + ",sideways"]))], 1, "not #hold,time,on"),
        ("a truncated last line", ["--summary", write("truncated.csv", made + "99999.000000,0,1.")], 0,
         "truncated last line"),
        ("more library lines at one time than a piece gathers", ["--summary", write("merged.csv", at_share(
            made, 0.4, lambda l: [l] + ["#merged," + l.split(",")[0] + ",1"] * 70_000))], 0,
         "waits that merged interrupts: 70052,"),
    ]
    for name, args, status, says in cases:
        rc, summary, messages, _ = compare(name, args)
        if rc != status or says not in summary + messages:
            failures.append(f"{name}: expected status {status} and {says!r}, got {rc}: {messages!r}, {summary[:300]!r}")

    # A run the library kept in parts, read as one recording: every part in pieces.
    lines = made.split("\n")[3:-1]
    cuts = [0, len(lines) // 3, 2 * len(lines) // 3, len(lines)]
    parts = [os.path.join(WORK, "rec.run000002.part0001.csv"), os.path.join(WORK, "rec.run000002.part0002.csv"),
             os.path.join(WORK, "rec.csv")]
    for p, (path, a, b) in enumerate(zip(parts, cuts, cuts[1:]), 1):
        first = next(l for l in lines[a:b] if not l.startswith("#")).split(",")[0]
        write(os.path.basename(path), f"time_s,channel,value\n#start,{first},8,2027-01-03T10:00:00Z\n"
              f"#part,{first},2,{p}\n" + "\n".join(lines[a:b]) + "\n")
    rc, _, messages, _ = compare("a run in three parts", ["--summary", "--run", parts[2]])
    if rc != 0 or "3 parts" not in messages:
        failures.append(f"a run in three parts: not read as one: {rc}, {messages!r}")

    for name in os.listdir(WORK):
        os.remove(os.path.join(WORK, name))
    for failure in failures:
        print("FAIL", failure[:2000])
    print(f"{'FAIL' if failures else 'ok'}: the pass in pieces, {len(failures)} problem(s)")
    sys.exit(1 if failures else 0)


main()
