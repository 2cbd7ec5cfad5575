#!/usr/bin/env python3
"""Builds what ships from a fresh copy of the checkout at another path and compares that
copy's dist/ with the checkout's byte for byte, naming every file that differs or that only
one of them has. The checkout's dist/ must be built from its current sources.

    check_reproducible.py CHECKOUT WORKDIR

The copy holds the files git would clone plus untracked files that are not ignored, as they
are in the working tree; without git, everything but build/ and dist/. WORKDIR is emptied
first and removed when every file matches.
"""
import filecmp
import shutil
import subprocess
import sys
from pathlib import Path


def source_files(root):
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return [p.relative_to(root) for p in root.rglob("*")
                if p.is_file() and p.relative_to(root).parts[0] not in ("build", "dist", ".git")]
    # A file deleted in the working tree but still in the index is not part of the sources.
    return [Path(n) for n in listed.decode().split("\0") if n and (root / n).is_file()]


def copy_sources(root, copy):
    for relative in source_files(root):
        (copy / relative).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(root / relative, copy / relative)


def files_under(directory):
    return {p.relative_to(directory).as_posix() for p in directory.rglob("*") if p.is_file()}


def compare(first, second):
    """One line per file that is not the same in both directories."""
    a, b = files_under(first), files_under(second)
    lines = [f"only in {first}: {n}" for n in sorted(a - b)]
    lines += [f"only in {second}: {n}" for n in sorted(b - a)]
    lines += [f"differs: {n}" for n in sorted(a & b)
              if not filecmp.cmp(first / n, second / n, shallow=False)]
    return lines


def main():
    root, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    shutil.rmtree(work, ignore_errors=True)
    copy = work / "qor"
    copy_sources(root, copy)
    log = work / "build.log"
    with open(log, "w") as out:
        built = subprocess.run(["bash", str(copy / "tools/build.sh"), "--shipped"],
                               stdout=out, stderr=subprocess.STDOUT)
    if built.returncode != 0:
        print(log.read_text()[-4000:])
        print(f"FAIL the second build failed (log: {log})")
        return 1
    if not (root / "dist").is_dir():
        print(f"FAIL {root / 'dist'} does not exist: build the checkout first")
        return 1
    problems = compare(root / "dist", copy / "dist")
    for line in problems:
        print(f"FAIL {line}")
    if problems:
        print(f"(second build kept in {copy})")
        return 1
    print(f"PASS {len(files_under(copy / 'dist'))} files in dist/ identical to a build at {copy}")
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
