#!/usr/bin/env python3
"""Usage: check_large_parts.py long|restart|small-bound <run dir> <part MB of the long run>

Reads back what run_large_parts.sh's runs of the recording left, after each run: every part
as a recording on its own (its lines, the holes the test grew it by left out), the bytes the
writer wrote past 2 GB and 4 GB, the part changes above 4 GB, and what each #removed line says
against the sizes and lines of the parts it removed, as this side measured them before.
The figures one step measures for the next are kept in <run dir>/facts.json."""
import errno
import json
import os
import sys
from datetime import datetime, timezone

TWO_GB = 1 << 31
FOUR_GB = 1 << 32
HEADER = "time_s,channel,value"
CHANNELS = 8


class Fail(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Fail(what)


def data_pieces(path):
    """The bytes the writer wrote, as (offset, bytes) pieces: the holes' zeros left out."""
    pieces = []
    with open(path, "rb") as f:
        fd = f.fileno()
        size = os.fstat(fd).st_size
        at = 0
        while at < size:
            try:
                start = os.lseek(fd, at, os.SEEK_DATA)
            except OSError as e:
                if e.errno == errno.ENXIO:
                    break
                raise
            end = os.lseek(fd, start, os.SEEK_HOLE)
            f.seek(start)
            block = f.read(end - start)
            # A hole's edge within a block reads as zeros.
            lead = len(block) - len(block.lstrip(b"\0"))
            text = block.strip(b"\0")
            expect(b"\0" not in text, f"{path}: zeros among the lines at {start + lead}")
            if text:
                pieces.append((start + lead, text))
            at = end
    return size, pieces


def utc(seconds):
    return datetime.fromtimestamp(seconds, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def seconds_of(date):
    return int(datetime.strptime(date, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc).timestamp())


def read_part(path, run, part):
    """A part's lines, checked as a recording on its own; what it says of itself."""
    size, pieces = data_pieces(path)
    for offset, text in pieces:
        # The test's holes come after a flush: between whole lines.
        expect(text.endswith(b"\n"), f"{path}: a line cut at {offset + len(text)}")
    lines = b"".join(text for _, text in pieces).decode("ascii").split("\n")[:-1]
    expect(len(lines) > 4 and lines[0] == HEADER, f"{path}: no header: {lines[:1]}")
    start = lines[1].split(",")
    expect(start[0] == "#start" and start[2] == str(CHANNELS), f"{path}: {lines[1]}")
    expect(lines[2] == f"#part,{start[1]},{run},{part}", f"{path}: {lines[2]} for run {run} part {part}")
    info = {"size": size, "pieces": [(o, len(t)) for o, t in pieces], "first_time": start[1],
            "start_date": start[3], "removed": [], "lost": 0, "first": {}, "last": {}}
    lost_since = set()
    last_time = 0.0
    for line in lines[3:]:
        fields = line.split(",")
        if line.startswith("#"):
            if fields[0] == "#removed":
                info["removed"].append(fields[1:])
            elif fields[0] == "#lost":
                lost_since = set(range(CHANNELS))
                info["lost"] += int(fields[2])
            continue
        t, channel, value = float(fields[0]), int(fields[1]), float(fields[2])
        expect(t >= last_time, f"{path}: time {fields[0]} after {last_time}")
        last_time = t
        step = int(value)
        expect(step == value, f"{path}: {line}: not a step's number")
        previous = info["last"].get(channel)
        if previous is None:
            info["first"][channel] = step
        else:
            expect(step == previous + 1 or (channel in lost_since and step > previous),
                   f"{path}: channel {channel}: step {step} after {previous}")
        lost_since.discard(channel)
        info["last"][channel] = step
    info["last_line"] = lines[-1]
    info["last_time"] = lines[-1].split(",")[1]
    info["values"] = len(lines)
    return info


def written_across(info, offset):
    """The writer wrote the bytes on both sides of `offset`."""
    return any(o < offset and offset < o + n for o, n in info["pieces"])


def removed_says(path, removed, files, size, first, last):
    """A #removed line against the parts it removed: their size, and the span of their lines."""
    expect(len(removed) == 1, f"{path}: {len(removed)} #removed lines")
    _, count, nbytes, since, until = removed[0]
    start = seconds_of(first["start_date"])
    expected = [str(files), str(size), utc(start + int(float(first["first_time"]))),
                utc(start + int(float(last["last_time"]) + 0.999999))]
    expect([count, nbytes, since, until] == expected,
           f"{path}: #removed says {removed[0][1:]}, the removed parts {expected}")


def files_of(run):
    return sorted(n for n in os.listdir(run) if n.startswith("rec") and n != "facts.json")


def kept(run, run_number, part):
    return os.path.join(run, f"rec.run{run_number:06d}.part{part:04d}.csv")


def after_long(run, part_bytes):
    rec = os.path.join(run, "rec.csv")
    names = files_of(run)
    expect(names == ["rec.csv", "rec.run000001.part0002.csv"],
           f"after the long run: {names} (part 1 removed at the second change, part 3 under the name)")
    second = read_part(kept(run, 1, 2), 1, 2)
    third = read_part(rec, 1, 3)
    # Part 2: grown to 1 MB short of 2 GB, 4 GB and its size, and the writer's lines across each.
    for offset in (TWO_GB, FOUR_GB, part_bytes):
        expect(written_across(second, offset), f"part 2: no lines written across byte {offset}")
    expect(part_bytes + 20 < second["size"] < part_bytes + 256,
           f"part 2: {second['size']} bytes for parts of {part_bytes}")
    expect(second["last_line"] == f"#continued,{third['first_time']},1,3", f"part 2 ends {second['last_line']}")
    expect(written_across(third, TWO_GB) and TWO_GB < third["size"] < FOUR_GB,
           f"part 3: {third['size']} bytes, {third['pieces']}")
    expect(third["last_line"].startswith("#end,"), f"part 3 ends {third['last_line']}")
    # Each part spans more than a second: a #removed line's whole seconds tell its ends apart.
    for name, info in (("part 2", second), ("part 3", third)):
        expect(float(info["last_time"]) - float(info["first_time"]) > 1,
               f"{name}: from {info['first_time']} to {info['last_time']} s")
    expect(float(second["first_time"]) > 1, f"part 1: to {second['first_time']} s")
    # The run goes on from part to part.
    for channel in range(CHANNELS):
        expect(third["first"][channel] > second["last"][channel], f"channel {channel}: part 3 goes back")
    # Part 1, removed at the second change: as large as part 2, and its lines ended where part
    # 2's begin.
    removed = third["removed"]
    expect(len(removed) == 1, f"part 3: {len(removed)} #removed lines")
    _, count, nbytes, since, until = removed[0]
    expect(count == "1" and part_bytes + 20 < int(nbytes) < part_bytes + 256,
           f"part 3: #removed says {count} files, {nbytes} bytes, for part 1")
    start = seconds_of(second["start_date"])
    expect([since, until] == [utc(start), utc(start + int(float(second["first_time"]) + 0.999999))],
           f"part 3: part 1 removed {since} to {until}, the run began {utc(start)}")
    with open(os.path.join(run, "facts.json"), "w") as f:
        json.dump({"second": second, "third": third}, f)
    print(f"long run: part 2 {second['size']} bytes, part 3 {third['size']}, "
          f"{second['lost'] + third['lost']} records lost to a full ring")


def after_restart(run, _):
    with open(os.path.join(run, "facts.json")) as f:
        facts = json.load(f)
    names = files_of(run)
    expect(names == ["rec.csv", "rec.run000001.part0003.csv"],
           f"after the restart: {names} (part 2 removed for the bound, part 3 kept)")
    third = read_part(kept(run, 1, 3), 1, 3)
    expect(third["size"] == facts["third"]["size"] and third["last_line"] == facts["third"]["last_line"],
           f"part 3 changed in keeping: {third['size']} bytes")
    newest = read_part(os.path.join(run, "rec.csv"), 2, 1)
    removed_says("run 2", newest["removed"], 1, facts["second"]["size"], facts["second"], facts["second"])
    facts["newest"] = newest
    with open(os.path.join(run, "facts.json"), "w") as f:
        json.dump(facts, f)
    print(f"restart: part 2 of run 1 removed, {newest['removed'][0]}")


def after_small_bound(run, _):
    with open(os.path.join(run, "facts.json")) as f:
        facts = json.load(f)
    names = files_of(run)
    expect(names == ["rec.csv", "rec.run000002.part0001.csv"],
           f"after the restart within 4 MB: {names} (run 1 removed, run 2 kept)")
    newest = read_part(os.path.join(run, "rec.csv"), 3, 1)
    removed_says("run 3", newest["removed"], 1, facts["third"]["size"], facts["third"], facts["third"])
    print(f"restart within 4 MB: part 3 of run 1 removed, {newest['removed'][0]}")


def main():
    steps = {"long": after_long, "restart": after_restart, "small-bound": after_small_bound}
    if len(sys.argv) != 4 or sys.argv[1] not in steps:
        sys.exit(__doc__)
    try:
        steps[sys.argv[1]](sys.argv[2], int(sys.argv[3]) << 20)
    except Fail as fault:
        print(f"FAIL: {fault}")
        sys.exit(1)


if __name__ == "__main__":
    main()
