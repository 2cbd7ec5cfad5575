"""The viewer page (dist/plot-recording.html) in headless Chromium on large recordings: the time
from giving the file to the page until the recording is drawn (as the page measures it, and as
seen from outside), the time of one zoom's new reading, and the reader's memory, beside
`plot-recording --summary` natively on the same file; median of 3. Figures only, no pass or
fail.
Usage: viewer_bench.py <plot-recording.html> <plot-recording> <recording>..."""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "lib"))
import chromium_page as page  # noqa: E402


def main():
    html, program, recordings = sys.argv[1], sys.argv[2], sys.argv[3:]
    driver = page.start(html)
    try:
        print(f"{'lines':<10} {'MB':<6} {'on screen (page)':<18} {'on screen (outside)':<20} "
              f"{'zoom x4, read again':<20} {'reader memory':<14} {'natively, --summary'}")
        for path in recordings:
            inside, outside, zoom = [], [], []
            for _ in range(3):
                started = time.monotonic()
                page.open_recording(driver, path, 120)
                outside.append(time.monotonic() - started)
                status = page.text(driver, "status")
                if not status.startswith("read in"):
                    print(f"{path}: {page.text(driver, 'error')}")
                    break
                inside.append(float(status.split()[2]))
                zoom.append(driver.execute_script("""
                    const t0 = performance.now();
                    const span = viewer.to - viewer.from;
                    const answer = read(viewer.from + span * 3 / 8, viewer.from + span * 5 / 8);
                    return (performance.now() - t0) / 1000;"""))
            natively = []
            for _ in range(3):
                started = time.monotonic()
                subprocess.run([program, "--summary", path], capture_output=True, check=True)
                natively.append(time.monotonic() - started)
            lines = sum(1 for _ in open(path, "rb")) - 1
            memory = driver.execute_script("return viewer.reader.HEAPU8.length") / 1e6
            print(f"{lines:<10} {os.path.getsize(path) // 1000000:<6} "
                  f"{statistics.median(inside):<18.2f} {statistics.median(outside):<20.2f} "
                  f"{statistics.median(zoom):<20.2f} {f'{memory:.0f} MB':<14} "
                  f"{statistics.median(natively):.2f}")
        errors = page.console_errors(driver)
        if errors:
            print("console errors:", *errors, sep="\n  ")
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
