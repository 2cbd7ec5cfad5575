"""The viewer page (dist/plot-recording.html) in headless Chromium on recordings of a day and a
week in the library's line form, side by side with `plot-recording --summary` (on every
processor, and on one thread) and `wc -l` on the same file (the file read once before, so that
each finds it in the page cache as far as it fits): the time until the recording is on screen, the page's memory at most while reading (the
reader's WebAssembly memory and the JavaScript heap), and the time of a zoom or pan at a few
levels (the page's own reading and drawing of the new window). Figures only, no pass or fail.
A recording is made (make_library_recording) only where the disk holds it with 20 GB to spare,
and removed after.
Usage: viewer_day_bench.py <plot-recording.html> <plot-recording> <make_library_recording> <folder> MB..."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "lib"))
import chromium_page as page  # noqa: E402

SPARE = 20_000_000_000


def seconds_of(command, **env):
    started = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   env=dict(os.environ, **env))
    return time.monotonic() - started


def memory(driver):
    heap = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
    return driver.execute_script("return viewer.reader ? viewer.reader.HEAPU8.length : 0") + heap["JSHeapTotalSize"]


# A window and what it is, in fractions of the recording's span.
WINDOWS = [("zoom to a quarter", 0.375, 0.625), ("pan by a tenth", 0.475, 0.725),
           ("zoom to 1/1000", 0.5, 0.501), ("zoom to 10 s", None, 10e6), ("pan by 2 s", None, 12e6)]


def window_times(driver):
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        (async () => {
          const out = [];
          const from = viewer.whole.axis.from, span = viewer.whole.axis.to - from;
          for (const [name, a, b] of arguments[0]) {
            const lo = a === null ? from + span / 2 + b - 10e6 : from + span * a;
            const hi = a === null ? lo + 10e6 : from + span * b;
            const t0 = performance.now();
            const view = viewer.sources ? await readWindow(lo, hi) : read(lo, hi);
            viewer.from = lo; viewer.to = hi; viewer.view = view; draw();
            out.push([name, (performance.now() - t0) / 1000]);
          }
          return out;
        })().then(done, (e) => done(String(e)));""", WINDOWS)


def main():
    html, program, generator, folder = sys.argv[1:5]
    os.makedirs(folder, exist_ok=True)
    print(f"{'recording':<22} {'on screen (page)':<17} {'page memory':<12} {'--summary':<10} {'1 thread':<9} {'wc -l':<7} windows (page)")
    for megabytes in sys.argv[5:]:
        need = int(megabytes) * 1_000_000
        if shutil.disk_usage(folder).free < need + SPARE:
            print(f"{megabytes} MB: not made, the disk has {shutil.disk_usage(folder).free // 10**9} GB free")
            continue
        path = os.path.join(folder, f"library-{megabytes}.csv")
        driver = None
        try:
            subprocess.run([generator, megabytes, path], check=True)
            seconds_of(["cat", path])
            summary = seconds_of([program, "--summary", path])
            in_order = seconds_of([program, "--summary", path], QOR_PLOT_RECORDING_THREADS="1")
            lines = seconds_of(["wc", "-l", path])
            count = int(subprocess.run(["wc", "-l", path], capture_output=True, text=True).stdout.split()[0])
            driver = page.start(html)
            driver.execute_cdp_cmd("Performance.enable", {})
            page.give_file(driver, path)
            most = memory(driver)
            deadline = time.monotonic() + 1800
            while not page.text(driver, "status").startswith("read in") and not page.text(driver, "error"):
                if time.monotonic() > deadline:
                    raise TimeoutError("the page did not read the recording")
                most = max(most, memory(driver))
                time.sleep(0.25)
            status = page.text(driver, "status")
            if page.text(driver, "error"):
                print(f"{path}: {page.text(driver, 'error')}")
                continue
            times = window_times(driver)
            most = max(most, memory(driver))
            on_screen = float(status.split()[2])
            size = os.path.getsize(path)
            print(f"{f'{size / 1e9:.2f} GB, {count // 1_000_000} M lines':<22} {f'{on_screen:.1f} s':<17} "
                  f"{f'{most / 2**20:.0f} MB':<12} {f'{summary:.2f} s':<10} {f'{in_order:.2f} s':<9} {f'{lines:.2f} s':<7} "
                  + ", ".join(f"{name} {t * 1000:.0f} ms" for name, t in times))
        finally:
            if driver is not None:
                driver.quit()
            if os.path.exists(path):
                os.remove(path)


if __name__ == "__main__":
    main()
