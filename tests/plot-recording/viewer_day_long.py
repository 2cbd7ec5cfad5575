"""The viewer page in headless Chromium on a recording of about a day in the library's line form
(4.6 GB, beyond what the reader's memory could hold whole), made here and removed after: read in
slices with its progress shown, the page's memory (the reader's WebAssembly memory and the
JavaScript heap) held to its bound while it reads, zooms and is stopped, and its summary the
one plot-recording prints.
Usage: viewer_day_long.py <plot-recording> <plot-recording.html> <make_library_recording> <work folder>"""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lib"))
import chromium_page as page  # noqa: E402

MEGABYTES = 4600
BOUND = 512 << 20  # the page's memory, as docs/plot-recording.md gives it
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def memory(driver):
    """The reader's WebAssembly memory and the JavaScript heap, in bytes."""
    heap = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
    wasm = driver.execute_script("return viewer.reader ? viewer.reader.HEAPU8.length : 0")
    return wasm + heap["JSHeapTotalSize"]


def watch(driver, until, seconds, what):
    """Waits for `until`, reading the page's memory meanwhile; the most it used."""
    most = memory(driver)
    deadline = time.monotonic() + seconds
    while not until():
        if time.monotonic() > deadline:
            raise TimeoutError(f"waited {seconds} s for {what}")
        most = max(most, memory(driver))
        time.sleep(0.25)
    return max(most, memory(driver))


def main():
    program, html, generator, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    free = shutil.disk_usage(work).free
    if free < (MEGABYTES + 2000) * 1000000:
        print(f"FAIL: {work} has {free // 1000000} MB free, the recording needs {MEGABYTES} MB and room beside it")
        return 1
    path = os.path.join(work, "day.csv")
    driver = None
    try:
        subprocess.run([generator, str(MEGABYTES), path], check=True)
        native = subprocess.run([program, "--summary", path], capture_output=True, text=True)
        check("plot-recording reads it", (native.returncode, native.stderr), (0, ""))
        driver = page.start(html)
        driver.execute_cdp_cmd("Performance.enable", {})
        status = lambda: page.text(driver, "status")  # noqa: E731
        page.give_file(driver, path)
        page.wait(driver, lambda: " MB ..." in status(), 120, "the page's progress")
        check("while it reads: the summary so far shown", page.text(driver, "summary").startswith("duration: "), True)
        most = watch(driver, lambda: status().startswith("read in") or page.text(driver, "error"), 900,
                     "the page to read the recording")
        print(f"read: {status()}, memory at most {most / 2**20:.0f} MB")
        check("read: no message", page.text(driver, "error"), "")
        check("read: the summary is plot-recording's", page.text(driver, "summary"), native.stdout)
        check("read: memory within the bound", most <= BOUND, True)

        # A narrow window, read again from its slices; a wide one, from the fine columns.
        for name, a, b in (("narrow", 40_000_000_000, 40_002_000_000), ("wide", 10_000_000_000, 60_000_000_000)):
            driver.execute_script("setWindow(arguments[0], arguments[1])", a, b)
            most = watch(driver, lambda: driver.execute_script(
                "return !!viewer.view && viewer.view.axis.from === viewer.from && viewer.view.axis.to === viewer.to"),
                60, f"the {name} window")
            columns = driver.execute_script("return viewer.view.channels[0].columns.filter((c) => c).length")
            check(f"{name} window: drawn", columns > 100, True)
            check(f"{name} window: memory within the bound", most <= BOUND, True)

        # Read again, and stopped while it reads: what was read by then is shown.
        driver.execute_script("document.getElementById('summary').textContent = '';"
                              " document.getElementById('open').value = ''")
        page.give_file(driver, path)
        page.wait(driver, lambda: " MB ..." in status(), 120, "the page's progress")
        driver.find_element(page.By.ID, "stop").click()
        page.wait(driver, lambda: status().startswith("stopped after"), 120, "the page to stop")
        shown = page.text(driver, "summary")
        check("stopped: a summary of what was read", shown.startswith("duration: ") and shown != native.stdout, True)
        check("stopped: the stop button gone", driver.find_element(page.By.ID, "stop").is_displayed(), False)
        check("console errors", page.console_errors(driver), [])
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    print(f"{'FAIL' if failures else 'ok'}: the viewer page on a day's recording, {len(failures)} problem(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
