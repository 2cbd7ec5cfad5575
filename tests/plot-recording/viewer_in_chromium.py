"""The viewer page (dist/plot-recording.html) in headless Chromium, opened from the disk: for
every recording of plot-recording's tests, and more forms of numbers, the page shows what
`plot-recording --summary` prints (the summary, the messages for bad input, the warning for a
truncated last line), to the character; the known recording's holds listed and each channel's
drawn extremes where they belong; the library's own recording's holds, catch-up, clock checks,
merged waits and lost records listed, keyed and shaded; zoom and pan by keyboard alone and by
mouse; a dropped file opens; no console error. Keeps a screenshot of each case in the work
folder.
Usage: viewer_in_chromium.py <plot-recording> <plot-recording.html> <work folder> <version>"""
import math
import os
import random
import shutil
import subprocess
import sys

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lib"))
import chromium_page as page  # noqa: E402
import known_and_bad_input as known  # noqa: E402

PROGRAM, PAGE, WORK, VERSION = sys.argv[1:5]
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


# Numbers in forms the reader's fallback for from_chars must read as the native reader does.
NUMBER_FORMS = [
    ("leading plus", "+1.010000,0,0.7\n"),
    ("leading blank", " 1.010000,0,0.7\n"),
    ("blank value", "1.010000,0, 0.7\n"),
    ("hex time", "0x1p3,0,0.7\n"),
    ("hex value", "1.010000,0,0x10\n"),
    ("underflow", "1.010000,0,1e-400\n"),
    ("denormal", "1.010000,0,4e-320\n"),
    ("rounds up to the least denormal", "1.010000,0,3e-324\n"),
    ("rounds down to zero", "1.010000,0,2e-324\n"),
    ("exact zero, tiny exponent", "1.010000,0,0e-999\n"),
    ("time underflow", "1e-400,0,0.7\n"),
    ("infinity spelled out", "1.010000,0,-Infinity\n"),
    ("nan with text", "1.010000,0,nan(0x7f)\n"),
    ("open nan", "1.010000,0,nan(\n"),
    ("exponent without digits", "1.010000,0,1e\n"),
    ("dot only", "1.010000,0,.\n"),
    ("lone minus", "1.010000,0,-\n"),
    ("time with exponent", "1.01e0,0,0.7\n"),
    ("channel plus", "1.010000,+1,0.7\n"),
    ("channel with fraction", "1.010000,1.0,0.7\n"),
    ("long value", "1.010000,0," + "1" * 400 + "\n"),
    ("digits beyond 2^53", "1.010000,0,9007199254740993\n"),
    ("19 digits", "1.010000,0,0.1234567890123456789\n"),
    ("exponent beyond 22", "1.010000,0,1.5e-30\n"),
    ("exponent of many digits", "1.010000,0,1e0000000000000000000000000001\n"),
    ("exponent beyond an int", "1.010000,0,1e99999999999\n"),
    ("negative exponent beyond an int", "1.010000,0,1e-99999999999\n"),
    ("zero, exponent beyond an int", "1.010000,0,0e99999999999\n"),
    ("trailing dot", "1.010000,0,5.\n"),
    ("negative zero", "1.010000,0,-0.000000\n"),
]


def recordings():
    """(name, file content in bytes) of every recording given to the page."""
    cases = []
    lines = known.known_values()
    body = "time_s,channel,value\n" + "".join(f"{t / 1e6:.6f},{c},{v}\n" for t, c, v in lines)
    cases.append(("known", (body + f"{(known.steps[-1] + 5000) / 1e6:.6f},0,0.12").encode()))
    cases.append(("known-crlf", body.replace("\n", "\r\n").encode()))
    _, _, silent = known.silent_minute()
    cases.append(("silent-minute", ("time_s,channel,value\n" + "".join(
        f"{t / 1e6:.6f},{c},{v}\n" for t, c, v in silent)).encode()))
    cases.append(("longest-span", known.LONGEST_SPAN.encode()))
    library = os.path.join(WORK, "library-fixture.csv")
    known.write_library_recording(library)
    with open(library, "rb") as f:
        cases.append(("library", f.read()))
    cases.append(("forms", known.FORMS.encode()))
    cases.append(("not finite", "".join(f"{t / 1e6:.6f},0,{v}\n" for t, v in NOT_FINITE).encode()))
    for name, content, _, _ in known.TIME_AXIS:
        cases.append(("axis " + name, content.encode()))
    for name, content, args, _, _ in known.BAD_INPUT:
        if content is not None and not args:
            cases.append(("bad " + name, content.encode()))
    for name, text in known.ACCEPTED_BOM:
        cases.append((name, text.encode()))
    cases.append(("header and a truncated line", b"time_s,channel,value\n1.000000,0,0.5"))
    cases.append(("a truncated line of control characters", known.GOOD.encode() + b"\x1b[2J\x07" * 100))
    cases.append(("one truncated line", b"1.000000,0,0.5"))
    cases.append(("not text", bytes(range(1, 256)) * 4 + b"\n"))  # NUL ends the native message
    for name, line in NUMBER_FORMS:
        cases.append(("number " + name, (known.GOOD + line).encode()))
    return cases


def value_forms():
    """Values in the forms a writer may use, of every magnitude a double holds: (text, value
    as Python reads it, correctly rounded as from_chars reads it)."""
    rng = random.Random(29)
    texts = ["0", "-0", "5e-324", "2.2250738585072014e-308", "1.7976931348623157e308", "0.1",
             "123456789012345678901234567890", "9007199254740993", "1e22", "1e23", "-1e-22"]
    for _ in range(3000):
        x = rng.uniform(1, 10) * 10.0 ** rng.randint(-320, 307) * rng.choice((1, -1))
        form = rng.choice(("{:.17g}", "{:.9g}", "{:.6f}", "{:e}", "{:.3E}", "{:.12g}"))
        texts.append(form.format(x) if form != "{:.6f}" or abs(x) < 1e30 else f"{x:.9g}")
    return [(t, float(t)) for t in texts]


def check_values(driver, n):
    """Every value of a recording of many forms, read back from the page's reader one pixel
    column each, is the double that the native reader (from_chars, like Python) reads."""
    forms = value_forms()
    path = file_name(n, "value forms")
    with open(path, "w") as f:
        f.write("time_s,channel,value\n")
        for k, (text, _) in enumerate(forms):
            f.write(f"{1 + k * 0.01:.6f},0,{text}\n")
    page.open_recording(driver, path)
    columns = driver.execute_script(
        "const r = viewer.reader; return JSON.parse(r.UTF8ToString("
        "r._viewerRead(viewer.parts, 0, 0, 0, 0, 0xff, arguments[0]))).channels[0].columns",
        2 * len(forms))
    got = [c[2] for c in columns if c is not None]
    check("value forms: how many read", len(got), len(forms))
    wrong = [(text, value, read) for (text, value), read in zip(forms, got) if read != value]
    check("value forms: values read otherwise than by from_chars", wrong[:5], [])
    driver.save_screenshot(path[:-4] + ".png")


def native(path):
    p = subprocess.run([PROGRAM, "--summary", path], capture_output=True, text=True, errors="replace")
    prefix = f"plot-recording: {path}: "
    messages = [line[len(prefix):] if line.startswith(prefix) else line
                for line in p.stderr.splitlines()]
    return p.returncode, p.stdout, messages


def file_name(n, name):
    return os.path.join(WORK, f"{n:02d}-" + "".join(ch if ch.isalnum() else "-" for ch in name) + ".csv")


def compare_with_native(driver, n, name, content):
    path = file_name(n, name)
    with open(path, "wb") as f:
        f.write(content)
    page.open_recording(driver, path)
    rc, out, messages = native(path)
    shown = [m for m in (page.text(driver, "warning"), page.text(driver, "error")) if m]
    if rc == 0:
        check(f"{name}: summary", page.text(driver, "summary"), out)
        check(f"{name}: warning", shown, messages)
    else:
        check(f"{name}: message", shown, messages)
        check(f"{name}: nothing of the last recording left", (
            driver.execute_script("return viewer.panels.length"), page.text(driver, "summary"),
            page.text(driver, "legend"), len(driver.find_elements(By.CSS_SELECTOR, "#spans tbody tr"))),
            (0, "", "", 0))
    driver.save_screenshot(path[:-4] + ".png")
    return path


def drawn_rows(driver, panel):
    """The highest and lowest pixel rows of the panel where the trace's colour is."""
    return driver.execute_script("""
        const [p] = arguments;
        const canvas = document.getElementById('plot');
        const data = canvas.getContext('2d').getImageData(p.left, p.top, p.width, p.height).data;
        let top = null, bottom = null;
        for (let i = 0; i < data.length; i += 4) {
          // The trace's blue, also where it is blended with the shading or the background.
          if (data[i + 2] - data[i] < 30 || data[i + 2] < data[i + 1]) continue;
          const row = Math.floor(i / 4 / p.width);
          if (top === null) top = row;
          bottom = row;
        }
        return [top, bottom];""", panel)


def check_known_drawing(driver):
    """Each channel's trace reaches the rows of its highest and lowest value (what is not
    finite on the panel's edges), and the holds listed are the recording's."""
    panels = {p["channel"]: p for p in driver.execute_script("return viewer.panels")}
    values = {c: [float(v) for _, cc, v in known.known_values() if cc == c] for c in range(8)}
    for c in range(8):
        p = panels.get(c)
        if p is None:
            failures.append(f"known: channel {c} not drawn")
            continue
        finite = [v for v in values[c] if math.isfinite(v)]
        hi = p["hi"] if math.inf in values[c] else max(finite)
        lo = p["lo"] if any(math.isnan(v) or v == -math.inf for v in values[c]) else min(finite)
        row = lambda v: (p["hi"] - v) * p["height"] / (p["hi"] - p["lo"])  # noqa: E731
        top, bottom = drawn_rows(driver, p)
        close = top is not None and abs(top - row(hi)) <= 1.5 and abs(bottom - row(lo)) <= 1.5
        check(f"known: channel {c}, rows of the drawn extremes {top}..{bottom} for {hi}..{lo} "
              f"at {row(hi):.1f}..{row(lo):.1f}", close, True)
    rows = [[td.get_attribute("textContent") for td in tr.find_elements(By.TAG_NAME, "td")]
            for tr in driver.find_elements(By.CSS_SELECTOR, "#spans tbody tr")]
    check("known: spans listed", rows,
          [["hold", f"{a / 1e6:.6f}", f"{b / 1e6:.6f}", f"{(b - a) / 1000:.3f}"] for a, b in known.known_holds()])


# Values that are not finite, each in a pixel column of its own, between finite ones.
NOT_FINITE = [(1_000_000, "1"), (1_100_000, "2"), (1_200_000, "inf"), (1_300_000, "-inf"),
              (1_400_000, "nan"), (1_500_000, "1.5"), (1_600_000, "-nan"), (1_700_000, "-Infinity")]


def check_not_finite(driver):
    """inf, -inf and nan each drawn in a row of its own (known.panel_rows), apart from the finite
    values: the reader's columns of one such value are that row alone, the page marks each in
    its column, row and colour, and keys them with their counts."""
    ch = driver.execute_script("return viewer.whole.channels[0]")
    rows = known.panel_rows([float(v) for _, v in NOT_FINITE])
    check("not finite: the rows of inf, -inf and nan", {k: ch["notFinite"][k][0] for k in ("inf", "-inf", "nan")},
          {k: rows[k] for k in ("inf", "-inf", "nan")})
    check("not finite: the panel's range, nan on its bottom edge, inf on its top", ch["range"], [rows["bottom"], rows["top"]])
    axis = driver.execute_script("return viewer.whole.axis")
    bits = {"inf": 1, "-inf": 2, "nan": 4}
    for t, text in NOT_FINITE:
        kind = known.kind_of(float(text))
        if kind is None:
            continue
        column = ch["columns"][min((t - axis["from"]) * axis["columns"] // (axis["to"] - axis["from"]), axis["columns"] - 1)]
        check(f"not finite: the column of {text} alone, drawn in {kind}'s row", column,
              [rows[kind], rows[kind], rows[kind], bits[kind]])
    colours = {kind: tuple(int(f"{c:06x}"[i:i + 2], 16) for i in (0, 2, 4)) for kind, c in known.NOT_FINITE_COLOURS.items()}
    marks = driver.execute_script("""
        const p = viewer.panels.find((q) => q.channel === 0);
        const g = document.getElementById('plot').getContext('2d');
        const y = (v) => p.top + p.height * (p.hi - v) / (p.hi - p.lo);
        // The colours found around the time's column at each kind's row.
        return arguments[0].map((t) => arguments[1].map(([kind, row, rgb]) => {
          const x = Math.round(p.left + (t - viewer.from) * p.width / (viewer.to - viewer.from));
          const d = g.getImageData(x - 4, Math.round(y(row)) - 4, 9, 9).data;
          for (let i = 0; i < d.length; i += 4) {
            if (Math.abs(d[i] - rgb[0]) < 40 && Math.abs(d[i + 1] - rgb[1]) < 40 && Math.abs(d[i + 2] - rgb[2]) < 40) return kind;
          }
          return null;
        }).filter((k) => k));""", [t for t, _ in NOT_FINITE],
        [[k, rows[k], colours[k]] for k in ("inf", "-inf", "nan")])
    check("not finite: the marks found at each value's time, in each kind's row and colour", marks,
          [[k] if k else [] for k in (known.kind_of(float(v)) for _, v in NOT_FINITE)])
    check("not finite: in the key", page.text(driver, "legend"), "hold (7)inf values (1)-inf values (2)nan values (2)")


def check_new_kinds(driver):
    """Kinds of span and mark the page has no colour for (those of a later reader) are drawn
    and listed as they come: the page's answer from the reader is given two more, as a reader
    that knew them would give them."""
    kinds = driver.execute_script("""
        const w = viewer.whole, t0 = w.axis.from, t1 = w.axis.to;
        w.spans = w.spans.concat([{kind: "later span", from: t0 + (t1 - t0) * 0.1, to: t0 + (t1 - t0) * 0.2}]);
        w.marks = w.marks.concat([{kind: "later mark", at: t0 + (t1 - t0) * 0.9, text: "late by 3 ms"}]);
        showWhole(w);
        draw();
        const p = viewer.panels[0];
        const at = (f) => Array.from(document.getElementById('plot').getContext('2d')
            .getImageData(Math.round(p.left + p.width * f), p.top + 2, 1, 1).data.slice(0, 4));
        return [document.getElementById('legend').textContent, at(0.15), at(0.9), at(0.5),
                Array.from(document.querySelectorAll('#spans tbody tr')).map(r => r.cells[0].textContent)];""")
    legend, catch_up, mark, plain, rows = kinds
    check("new kinds: in the key", legend,
          "hold (3)later span (1)later mark (1)inf values (1)-inf values (1)nan values (1)")
    check("new kinds: the span shaded, the mark drawn, elsewhere neither",
          (catch_up != plain, mark != plain, plain), (True, True, [0, 0, 0, 0]))
    check("new kinds: listed", [r for r in rows if r.startswith("later")], ["later span", "later mark: late by 3 ms"])


def check_library(driver):
    """The library's own recording: its recorded holds and catch-up listed as spans, beside
    the hold inferred from its silence, and its clock check, merged waits and lost records as
    marks, all at the fixture's times; in the key; catch-up and the recorded holds shaded in
    colours of their own."""
    def at(micros):
        return f"{micros / 1e6:.6f}"

    def span(kind, a, b):
        return [kind, at(a), at(b), f"{(b - a) / 1000:.3f}"]

    def mark(text, t):
        return [text, at(t), "", ""]
    expected = sorted([
        span("hold (recorded)", 0, 100_000), span("catch-up", 300_000, 500_000),
        span("hold (recorded)", 600_002, 800_000), span("hold", 600_000, 800_000),
        mark("clock check: divider set 20, 120 s measured", 700_000),
        mark("clock check: divider set 19, 121 s measured", 710_000),
        mark("clock check: divider set 19, 120 s measured", 720_000),
        mark("clock check: divider set 21, 119 s measured", 730_000),
        mark("merged wait: 3 interrupts merged", 900_000),
        mark("merged wait: 1 interrupt merged", 950_000),
        mark("lost records: 5 records lost before it", 960_000),
    ])
    rows = [[td.get_attribute("textContent") for td in tr.find_elements(By.TAG_NAME, "td")]
            for tr in driver.find_elements(By.CSS_SELECTOR, "#spans tbody tr")]
    check("library: spans and marks listed, in the order of time", rows, sorted(expected, key=lambda r: r[1]))
    check("library: in the key", sorted(e.get_attribute("textContent")
                                        for e in driver.find_elements(By.CSS_SELECTOR, "#legend span")),
          sorted(["hold (recorded) (2)", "catch-up (1)", "hold (1)", "clock check (4)",
                  "merged wait (2)", "lost records (1)"]))
    # Near the top of the step rate's panel, where no trace runs: a recorded hold alone, catch-up
    # alone, nothing.
    # and in channel 0's panel, where catch-up is not shaded (it tells of the rate); a merged
    # wait's dashed line, in the rate's panel only.
    pixels = driver.execute_script("""
        const g = document.getElementById('plot').getContext('2d');
        return arguments[0].map(([channel, t]) => {
          const p = viewer.panels.find((q) => q.channel === channel);
          return Array.from(g.getImageData(
              Math.round(p.left + (t - viewer.from) * p.width / (viewer.to - viewer.from)), p.top + 2, 1, 1).data);
        });""", [["rate", 50_000], ["rate", 400_000], ["rate", 550_000], [0, 50_000], [0, 400_000],
                 ["rate", 900_000], [0, 900_000]])
    held, catch_up, plain, channel_held, channel_catch_up, merged, channel_merged = pixels
    check("library: a recorded hold and catch-up shaded, each in its own colour, elsewhere neither",
          (held != plain, catch_up != plain, held != catch_up, plain), (True, True, True, [0, 0, 0, 0]))
    check("library: over a channel the recorded hold shaded, catch-up not",
          (channel_held, channel_catch_up), (held, plain))
    check("library: a merged wait drawn in the rate's panel, not over a channel",
          (merged != plain, channel_merged), (True, plain))


def check_wide(driver):
    """Wider than 9223 pixel columns (a wide or zoomed-out window), the longest span a
    recording may hold: each value and each 1 s window in its own column, as at any width."""
    first, last = 1_000_000, 999_999_999_000_000
    closed = (last - first) // 1_000_000  # windows closed before the last value's
    for columns in (9223, 9224, 20000, 100000):
        answer = driver.execute_script(
            "const r = viewer.reader; return JSON.parse(r.UTF8ToString("
            "r._viewerRead(viewer.parts, 0, 0, 0, 0, 0xff, arguments[0])))", columns)
        column = lambda t: min(max((t - first) * columns // (last - first), 0), columns - 1)  # noqa: E731
        values = {i: c for i, c in enumerate(answer["channels"][0]["columns"]) if c is not None}
        check(f"{columns} columns: the values' columns", values,
              {0: [0.5, 0.6, 0.6, 0], columns - 1: [1, 1, 1, 0]})
        rate = answer["rate"]["columns"]
        expected = [None] * columns
        for c in range(column(first + (closed - 1) * 1_000_000) + 1):
            expected[c] = [0, 0, 0, 0]
        expected[0] = [0, 2, 0, 0]
        check(f"{columns} columns: the 1 s windows' columns", rate == expected, True)


def check_short_window(driver):
    """Zoomed in below 1 s, no whole 1 s window: the rate panel shows the mean rate of the steps
    on screen, from the first to the last, as a level line."""
    lo, hi = known.START + 1_000_000, known.START + 1_400_000
    driver.execute_script("setWindow(arguments[0], arguments[1])", lo, hi)
    page.wait(driver, lambda: driver.execute_script(
        "return viewer.view && viewer.view.axis.from === viewer.from && viewer.view.axis.to === viewer.to"),
        10, "the reader's answer for the short window")
    on_screen = [t for t in known.steps if lo <= t <= hi]
    rate = (len(on_screen) - 1) * 1e6 / (on_screen[-1] - on_screen[0])
    mean = driver.execute_script("return viewer.view.rate.mean")
    check("short window: the mean rate", mean and (mean["from"], mean["to"], round(mean["rate"], 6)),
          (on_screen[0], on_screen[-1], round(rate, 6)))
    rows = driver.execute_script("""
        const p = viewer.panels.find((q) => q.channel === 'rate');
        const d = document.getElementById('plot').getContext('2d').getImageData(p.left, p.top, p.width, p.height).data;
        const rows = new Set();
        for (let i = 0; i < d.length; i += 4) {
          if (d[i + 1] > 100 && d[i] < 80 && d[i + 2] < 100) rows.add(Math.floor(i / 4 / p.width));  // the rate's green
        }
        return [...rows];""")
    p = driver.execute_script("return viewer.panels.find((q) => q.channel === 'rate')")
    row = (p["hi"] - rate) * p["height"] / (p["hi"] - p["lo"])
    check(f"short window: the rate's line drawn at row {row:.1f}", bool(rows) and all(abs(r - row) <= 1.5 for r in rows), True)
    driver.save_screenshot(os.path.join(WORK, "short-window.png"))


def window(driver):
    return driver.execute_script("return [viewer.from, viewer.to]")


def check_keyboard(driver, path):
    """Open, zoom and pan with the keyboard alone: Tab to the file field (selenium types the
    path there, as a person would pick it), Tab on to the plot, then keys."""
    driver.get("file://" + os.path.abspath(PAGE))
    page.wait(driver, lambda: driver.execute_script("return !!viewer.reader"), 30, "the reader")
    def press(key):  # a key on the keyboard, to whatever has the focus
        ActionChains(driver).send_keys(key).perform()

    for _ in range(3):
        if driver.switch_to.active_element.get_attribute("id") == "open":
            break
        press(Keys.TAB)
    check("keyboard: Tab reaches the file field", driver.switch_to.active_element.get_attribute("id"), "open")
    driver.switch_to.active_element.send_keys(os.path.abspath(path))
    page.wait_read(driver)
    for _ in range(3):
        if driver.switch_to.active_element.get_attribute("id") == "plot":
            break
        press(Keys.TAB)
    check("keyboard: Tab reaches the plot", driver.switch_to.active_element.get_attribute("id"), "plot")
    a, b = whole = window(driver)
    press("+")
    press("+")
    za, zb = window(driver)
    check("keyboard: + + zooms in around the middle",
          (round((zb - za) * 2.25 / (b - a), 3), abs((za + zb) - (a + b)) <= 2), (1.0, True))
    page.wait(driver, lambda: driver.execute_script(
        "return viewer.view && viewer.view.axis.from === viewer.from && viewer.view.axis.to === viewer.to"),
        10, "the reader's answer for the zoomed window")
    press(Keys.ARROW_RIGHT)
    pa, pb = window(driver)
    fifth = (zb - za) * 0.2
    check("keyboard: right arrow pans by a fifth",
          (abs(pa - za - fifth) <= 1, abs(pb - zb - fifth) <= 1), (True, True))
    press(Keys.ARROW_LEFT)
    press(Keys.ARROW_LEFT)
    check("keyboard: left arrow pans back", abs(window(driver)[0] - (pa - 2 * fifth)) <= 2, True)
    press("-")
    la, lb = window(driver)
    check("keyboard: - zooms out", abs((lb - la) - (zb - za) * 1.5) <= 2, True)
    driver.save_screenshot(os.path.join(WORK, "keyboard-zoomed.png"))
    press("0")
    check("keyboard: 0 shows all", window(driver), whole)
    press("+")
    for _ in range(10):
        press(Keys.ARROW_LEFT)
    za, zb = window(driver)
    check("keyboard: zoomed in, panned left past the start: the window starts at the start, as wide",
          (za, round((zb - za) * 1.5 / (b - a), 3)), (a, 1.0))
    for _ in range(10):
        press(Keys.ARROW_RIGHT)
    check("keyboard: panned right past the end: the window ends at the end, as wide",
          (window(driver)[1], window(driver)[1] - window(driver)[0]), (b, zb - za))
    press("0")


def check_mouse_and_drop(driver, path):
    """The wheel zooms around the pointer, a drag pans, a double-click shows all; a file dropped
    on the page opens."""
    plot = driver.find_element(By.ID, "plot")
    a, b = whole = window(driver)
    box = driver.execute_script("const r = arguments[0].getBoundingClientRect(); return [r.width, r.height]", plot)
    at_x = box[0] * 0.25  # from the plot's left edge, in the plot's own pixels
    left, width = viewer_geometry(driver)
    at = a + (at_x - left) * (b - a) / width
    ActionChains(driver).scroll_from_origin(
        ScrollOrigin.from_element(plot, int(at_x - box[0] / 2), int(40 - box[1] / 2)), 0, -100).perform()
    za, zb = window(driver)
    check("mouse: the wheel zooms in by 1.25", round((b - a) / (zb - za), 3), 1.25)
    check("mouse: the time under the pointer stays", abs((za + (at_x - left) * (zb - za) / width) - at) < (b - a) / width, True)
    ActionChains(driver).move_to_element(plot).click_and_hold().move_by_offset(-100, 0).release().perform()
    da, db = window(driver)
    check("mouse: a drag to the left pans right by 100 pixels' time",
          abs((da - za) - 100 * (zb - za) / width) <= (zb - za) / width, True)
    ActionChains(driver).double_click(plot).perform()
    check("mouse: a double-click shows all", window(driver), whole)

    with open(path, "rb") as f:
        content = f.read().decode()
    driver.execute_script("""
        const t = new DataTransfer();
        t.items.add(new File([arguments[0]], 'dropped.csv'));
        document.getElementById('summary').textContent = '';
        document.getElementById('status').textContent = '';
        document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true, cancelable: true}));""",
        content)
    page.wait_read(driver)
    check("drop: the file's name shown", page.text(driver, "file"), "dropped.csv")
    check("drop: the summary", page.text(driver, "summary"), native(path)[1])

    # Two recordings dropped one right after the other: the page shows the second.
    second = os.path.join(WORK, "second.csv")
    with open(second, "w") as f:
        f.write(known.GOOD)
    driver.execute_script("""
        document.getElementById('status').textContent = '';
        openRecording(new File([arguments[0]], 'first.csv'));
        openRecording(new File([arguments[1]], 'second.csv'));""", content, known.GOOD)
    page.wait_read(driver)
    check("two drops at once: the second shown", (page.text(driver, "file"), page.text(driver, "summary")),
          ("second.csv", native(second)[1]))


def check_failed_read(driver, path):
    """A recording beyond what the reader's memory could hold whole (4 GB) is read in slices;
    one whose reading fails gets the browser's message, and the next one opens."""
    driver.execute_script("""
        openRecording({name: 'huge.csv', size: 5e9, slice: () => { throw new Error('the disk failed'); }});""")
    page.wait_read(driver)
    check("failed read: message", page.text(driver, "error"), "huge.csv could not be read: the disk failed")
    page.open_recording(driver, path)
    check("failed read: the next recording opens", page.text(driver, "summary"), native(path)[1])


def check_in_slices(driver):
    """Every recording read in slices (as one beyond viewer.directBytes is), of a few bytes each so
    that lines, the header and a byte-order mark are cut everywhere: the summary and messages
    are plot-recording's still."""
    driver.execute_script("viewer.directBytes = 0")
    for n, (name, content) in enumerate(recordings()):
        if name.startswith("number "):
            continue
        driver.execute_script(f"viewer.chunkBytes = {7 if len(content) < 5000 else 4099}")
        path = os.path.join(WORK, f"sliced-{n:02d}.csv")
        with open(path, "wb") as f:
            f.write(content)
        page.open_recording(driver, path)
        rc, out, messages = native(path)
        shown = [m for m in (page.text(driver, "warning"), page.text(driver, "error")) if m]
        check(f"in slices, {name}: summary and messages",
              (page.text(driver, "summary") if rc == 0 else "", shown), (out if rc == 0 else "", messages))
    driver.execute_script(f"viewer.directBytes = {256 << 20}; viewer.chunkBytes = {16 << 20}")


def long_recording(path):
    """About 6 MB of the library's lines: steps every 5 ms on four channels, a recorded hold of
    0.3 s every 20 s, catch-up from 100 s to 140 s."""
    with open(path, "w", newline="\n") as f:
        f.write("time_s,channel,value\n#start,0.000000,4,2027-01-03T10:00:00Z\n#catchup,0.000000,0,20\n")
        t, k = 5000, 0
        while t < 300_000_000:
            if t % 20_000_000 < 5000:
                f.write(f"#hold,{t / 1e6:.6f},on,{k % 4}\n")
                t += 300_000
                f.write(f"#hold,{t / 1e6:.6f},off\n")
            if t // 5000 == 20000:
                f.write(f"#catchup,{t / 1e6:.6f},1,19\n")
            if t // 5000 == 28000:
                f.write(f"#catchup,{t / 1e6:.6f},0,20\n")
            f.write("".join(f"{(t + c) / 1e6:.6f},{c},{math.sin(k / (20 + c)):.4f}\n" for c in range(4)))
            t += 5000
            k += 1


def check_windows_in_slices(driver):
    """A recording read in slices (of 1 MB, so that its index has entries in every part):
    its summary is plot-recording's; a narrow window, read again from the slices on screen
    from the state the pass had there, draws what the whole recording in memory draws for it;
    a wide one drawn from the fine columns has every value in the pixel column of its fine
    column."""
    path = os.path.join(WORK, "long.csv")
    long_recording(path)
    page.open_recording(driver, path)
    windows = [(100_000_000, 100_500_000), (19_900_000, 20_400_000), (139_000_000, 141_000_000),
               (299_000_000, 300_000_000), (5000, 205_000)]
    direct = driver.execute_script("""
        return arguments[0].map(([a, b]) => {
          const v = JSON.parse(viewer.reader.UTF8ToString(viewer.reader._viewerRead(viewer.parts, 1, a, 1, b, 0xff, plotColumns())));
          return [v.channels.map((c) => [c.before, c.columns, c.range]), v.rate.columns, v.spans];
        });""", windows)
    driver.execute_script("viewer.directBytes = 0; viewer.chunkBytes = 1 << 20")
    page.open_recording(driver, path)
    check("windows in slices: summary", page.text(driver, "summary"), native(path)[1])
    sliced = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        (async () => {
          const out = [];
          for (const [a, b] of arguments[0]) {
            const plan = JSON.parse(viewer.reader.UTF8ToString(viewer.reader._streamWindow(a, b, plotColumns())));
            if (!plan.slices) { out.push("drawn from the fine columns"); continue; }
            const v = await readWindow(a, b);
            out.push([v.channels.map((c) => [c.before, c.columns, c.range]), v.rate.columns, v.spans]);
          }
          return out;
        })().then(done, (e) => done(String(e)));""", windows)
    for (a, b), d, got in zip(windows, direct, sliced):
        if not isinstance(got, list):
            check(f"windows in slices: {a} to {b} us", got, "read again from its slices")
            continue
        for what, g, e in (("before", [c[0] for c in got[0]], [c[0] for c in d[0]]),
                           ("columns", [c[1] for c in got[0]], [c[1] for c in d[0]]),
                           ("ranges", [c[2] for c in got[0]], [c[2] for c in d[0]]),
                           ("rate", got[1], d[1]), ("spans", got[2], d[2])):
            if g != e and what == "columns":
                g, e = next((i, x, y) for i, (x, y) in enumerate(zip(g[0], e[0])) if x != y) if g[0] != e[0] else (g, e), "-"
            check(f"windows in slices: {a} to {b} us, {what}", g, e)
    # The whole recording on screen and a wide window: from the fine columns.
    wide = driver.execute_script("""
        const r = viewer.reader;
        return [JSON.parse(r.UTF8ToString(r._streamWindow(0, 300e6, 600))).channels[0].columns.length,
                JSON.parse(r.UTF8ToString(r._viewerRead(1, 0, 0, 0, 0, 0xff, 1))).error]""")
    check("windows in slices: wide windows from the fine columns; the recording held whole before, dropped", wide, [600, "the file is empty"])
    driver.execute_script(f"viewer.directBytes = {256 << 20}; viewer.chunkBytes = {16 << 20}")


# Holds the page's reads of a file until the test lets them go (window.goOn()), so that the file
# can change between its picking and its reading, as one the library is writing does.
HOLD_READS = """
    window.readHeld = false;
    const held = new Promise((go) => { window.goOn = go; });
    window.plainArrayBuffer = window.plainArrayBuffer || Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = async function () {
      window.readHeld = true;
      await held;
      return window.plainArrayBuffer.call(this);
    };
    for (const id of ['status', 'error', 'warning', 'summary']) document.getElementById(id).textContent = '';"""


def drop_from_disk(driver, path):
    """Drops a file as the desktop does (Chrome's own drag and drop): the page gets it with a
    file handle."""
    data = {"items": [], "files": [os.path.abspath(path)], "dragOperationsMask": 1}
    for kind in ("dragEnter", "dragOver", "drop"):
        driver.execute_cdp_cmd("Input.dispatchDragEvent", {"type": kind, "x": 200, "y": 200, "data": data})


def check_growing(driver):
    """A recording that grows after it was picked, as the library's does while the library
    writes it: dropped, the page reads what it held then, says that it is still growing and reads
    on when asked; picked in the file field (a File, which Chromium reads no more once the file
    changed), the page says so."""
    path, then = os.path.join(WORK, "growing.csv"), os.path.join(WORK, "growing-when-picked.csv")
    more = "1.010000,0,0.7\n1.015000,0,0.8\n"
    for name in (path, then):
        with open(name, "w") as f:
            f.write(known.GOOD)
    driver.execute_script(HOLD_READS)
    drop_from_disk(driver, path)
    page.wait(driver, lambda: driver.execute_script("return window.readHeld"), 10, "the page to read the drop")
    with open(path, "a") as f:
        f.write(more)
    driver.execute_script("goOn()")
    page.wait_read(driver)
    check("growing, dropped: what it held when dropped", page.text(driver, "summary"), native(then)[1])
    check("growing, dropped: said so", page.text(driver, "growing"),
          f"growing.csv is still growing: {len(more)} bytes more than when it was picked, not shown. Read on")
    if driver.execute_script("const b = document.querySelector('#growing button');"
                             "document.getElementById('status').textContent = ''; if (b) b.click(); return !!b"):
        page.wait_read(driver)
        check("growing, read on: all of it", (page.text(driver, "summary"), page.text(driver, "growing")),
              (native(path)[1], ""))

    with open(path, "w") as f:
        f.write(known.GOOD)
    driver.execute_script(HOLD_READS)
    page.give_file(driver, path)
    page.wait(driver, lambda: driver.execute_script("return window.readHeld"), 10, "the page to read the pick")
    with open(path, "a") as f:
        f.write(more)
    driver.execute_script("goOn()")
    page.wait_read(driver)
    check("growing, picked in the file field: said so", page.text(driver, "error"),
          "growing.csv could not be read: it changed after it was picked (the library still writing it?) "
          "and this browser reads no more of it: pick it again, or drop it on the page")
    driver.execute_script("Blob.prototype.arrayBuffer = window.plainArrayBuffer")


def check_run_in_parts(driver):
    """The parts of a run dropped together, in any order: one recording, as plot-recording --run
    reads it; a message about one part names it."""
    lines = known.known_values()
    cuts = [0, len(lines) // 3, 2 * len(lines) // 3, len(lines)]
    pieces = [lines[a:b] for a, b in zip(cuts, cuts[1:])]
    paths = [os.path.join(WORK, name) for name in ("run.run000002.part0001.csv", "run.run000002.part0002.csv", "run.csv")]
    for p, (path, piece) in enumerate(zip(paths, pieces), 1):
        known.write_part(path, piece, 2, p, pieces[p - 2][-1][0] if p > 1 else piece[0][0], p < 3)
    rc, out, _ = native_run(paths[-1])
    check("run in parts: read by plot-recording", (rc, "time of day (UTC)" in out), (0, True))

    def drop(order, files=paths):
        contents = []
        for i in order:
            with open(files[i]) as f:
                contents.append([os.path.basename(files[i]), f.read()])
        driver.execute_script("""
            const t = new DataTransfer();
            for (const [name, text] of arguments[0]) t.items.add(new File([text], name));
            for (const id of ['summary', 'status', 'error']) document.getElementById(id).textContent = '';
            document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true, cancelable: true}));""",
            contents)
        page.wait_read(driver)
    drop([2, 0, 1])
    check("run in parts: the page's summary", page.text(driver, "summary"), out)
    check("run in parts: the worst moments listed", len(driver.find_elements(By.CSS_SELECTOR, "#worst tbody tr")),
          sum(1 for line in out.splitlines() if line.startswith(("longest holds:", "largest gaps", "lowest steps in")))
          and sum(line.count(" at ") for line in out.splitlines()
                  if line.startswith(("longest holds:", "largest gaps", "lowest steps in"))))
    # A worst moment clicked: on screen with a second either side.
    driver.find_element(By.CSS_SELECTOR, "#worst tbody tr").click()
    hold = known.known_holds()[1]
    page.wait(driver, lambda: window(driver) == [hold[0] - 1_000_000, hold[1] + 1_000_000], 10, "the hold on screen")
    check("run in parts: the time of day on screen", "(00:00:" in page.text(driver, "view"), True)
    # With a file that carries no time among them, read in slices as copied whole: in the order
    # of the parts' times, the file without one first.
    note = os.path.join(WORK, "note.csv")
    with open(note, "w") as f:
        f.write("# a note\n")
    shown = []
    for direct in (256 << 20, 0):
        driver.execute_script(f"viewer.directBytes = {direct}")
        drop([2, 3, 0, 1], paths + [note])
        shown.append((page.text(driver, "error"), page.text(driver, "summary"),
                      driver.execute_script("return viewer.whole && viewer.whole.axis")))
    driver.execute_script(f"viewer.directBytes = {256 << 20}")
    check("run in parts and a file without a time: read in slices as copied whole", shown[1], shown[0])
    with open(paths[1], "a") as f:
        f.write("x\n")
    rc, _, messages = native_run(paths[-1])
    drop([0, 1, 2])
    check("run in parts: a bad line named with its part", page.text(driver, "error"),
          f"{os.path.basename(paths[1])}: " + messages[0][len(f"plot-recording: {paths[1]}: "):])


def native_run(path):
    p = subprocess.run([PROGRAM, "--summary", "--run", path], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr.splitlines()


def viewer_geometry(driver):
    p = driver.execute_script("return viewer.panels[0]")
    return p["left"], p["width"]


def main():
    # Made anew: the screenshots of an earlier run, numbered otherwise, would stand beside these.
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    driver = page.start(PAGE)
    try:
        check("the version the page was built with, shown", page.text(driver, "version"), VERSION)
        known_path = None
        for n, (name, content) in enumerate(recordings()):
            path = compare_with_native(driver, n, name, content)
            if name == "not finite":
                check_not_finite(driver)
            if name == "known":
                check_known_drawing(driver)
                check_new_kinds(driver)
                check_short_window(driver)
                known_path = path
            if name == "library":
                check_library(driver)
            if name == "longest-span":
                check_wide(driver)
            if name.startswith("axis "):
                axis = next(a for n, _, a, _ in known.TIME_AXIS if "axis " + n == name)
                check(f"{name}: the time axis", driver.execute_script(
                    "return [viewer.whole.axis.from, viewer.whole.axis.to]"), list(axis))
        check_values(driver, n + 1)
        loaded = driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)"
            ".filter(n => !n.startsWith('data:') && !n.startsWith('blob:'))")
        check("nothing loaded from outside the page", loaded, [])
        check_keyboard(driver, known_path)
        check_mouse_and_drop(driver, known_path)
        check_failed_read(driver, known_path)
        check_in_slices(driver)
        check_windows_in_slices(driver)
        check_growing(driver)
        check_run_in_parts(driver)
        check("console errors", page.console_errors(driver), [])
    finally:
        driver.quit()
    for failure in failures:
        print("FAIL", failure)
    print(f"{'FAIL' if failures else 'ok'}: the viewer page in Chromium, {len(failures)} problem(s);"
          f" screenshots in {WORK}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
