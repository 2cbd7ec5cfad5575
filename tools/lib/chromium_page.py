"""Headless Chromium (Debian's chromium and chromium-driver, through selenium) with the viewer
page open from the disk, for the viewer's tests, its benchmark and the demo. Nothing goes out:
the browser's own traffic (updates, metrics, safe browsing) is switched off. As a command, a
screenshot of the page showing a recording:

    chromium_page.py PAGE.html RECORDING.csv OUT.png"""
import os
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

WIDTH, HEIGHT = 1400, 1500


def start(page):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless=new", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-default-apps", "--disable-sync",
                 "--disable-extensions", "--no-first-run", "--metrics-recording-only",
                 "--safebrowsing-disable-auto-update", "--disable-dev-shm-usage",
                 "--force-device-scale-factor=1", f"--window-size={WIDTH},{HEIGHT}"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.get("file://" + os.path.abspath(page))
    wait(driver, lambda: driver.execute_script("return !!(window.viewer && viewer.reader)"), 30,
         "the reader to start")
    return driver


def wait(driver, condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise TimeoutError(f"waited {seconds} s for {what}")
        time.sleep(0.02)


def open_recording(driver, path, seconds=30):
    """Gives `path` to the page's file input; returns once the page shows the recording or a
    message."""
    field = driver.find_element(By.ID, "open")
    # Emptied first, so that what the last recording left cannot pass for this one's answer.
    driver.execute_script("arguments[0].value = ''; for (const id of ['status', 'error', 'warning'])"
                          " document.getElementById(id).textContent = '';", field)
    give_file(driver, path)
    wait_read(driver, seconds)


def give_file(driver, path):
    """`path` alone in the page's file input: ChromeDriver adds to the files a field for several
    already holds."""
    field = driver.find_element(By.ID, "open")
    driver.execute_script("arguments[0].multiple = false", field)
    field.send_keys(os.path.abspath(path))
    driver.execute_script("arguments[0].multiple = true", field)


def wait_read(driver, seconds=30):
    wait(driver, lambda: driver.execute_script(
        "return document.getElementById('status').textContent.startsWith('read in') || "
        "document.getElementById('error').textContent !== ''"), seconds, "the page to read the recording")


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).get_attribute("textContent")


def console_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


if __name__ == "__main__":
    driver = start(sys.argv[1])
    try:
        open_recording(driver, sys.argv[2], 120)
        # The window as tall as the page, so that the screenshot holds all of it.
        height = driver.execute_script("return document.documentElement.scrollHeight")
        driver.set_window_size(WIDTH, height + 100)
        driver.save_screenshot(sys.argv[3])
        failed = text(driver, "error") or "; ".join(console_errors(driver))
    finally:
        driver.quit()
    if failed:
        sys.exit(f"chromium_page.py: {sys.argv[2]}: {failed}")
