#!/usr/bin/python3
"""whorls in a real browser: the page of the WebAssembly build in headless Chromium.

    browser_test.py SITE_FOLDER NATIVE_WHORLS_CAPTURE [--save-screenshot PNG]

Serves SITE_FOLDER on 127.0.0.1 and drives Debian's Chromium through WebDriver as a user
would. The canvas is read back and scaled down to 320 x 200: every frame read during the
playback must be one of the six pages that the native whorls-capture computes, to the pixel, in
the palette colours, each page pixel a uniform block, and all six must be seen, at the default
speed, the fastest, and in a window of another shape. The picture must be 4:3 and the canvas
whole multiples of the page, also in full screen. The keys: two quick right arrows halve the
hold, Alt+Enter and F11 switch full screen and never reach the program, Enter ends after the
current hold, a lone Esc during a hold is dropped and two quick ones end; the page then says
so and starts the program again. Enter during the drawing, sent from inside the page at a known
poll, must start the playback with exactly the pages the native capture draws for Enter at that
poll. Opened from a file, the page must say that it has to be served.

Prints the drawing time and the frame period at 23, 12 and 1 steps (measured, not asserted).
Run with Debian's /usr/bin/python3 (python3-selenium). Exit status 0: passed; 1: failed.
"""

import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_files  # noqa: E402
from pc_palette import COLOUR_INDEX  # noqa: E402
from playback import FIRST_HOLD_MS, FIRST_HOLD_STEPS  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

PAGE_WIDTH, PAGE_HEIGHT = 320, 200
PLAYBACK_PAGES = range(1, 7)
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)



# The canvas as 320 x 200 page pixels: each pixel's block must be of one colour. Returns the
# colours found and one character per pixel naming its colour, or where a block is not uniform.
READ_CANVAS = """
const canvas = document.getElementById("screen");
const w = canvas.width, h = canvas.height;
if (w % 320 || h % 200) return {error: "canvas of " + w + " x " + h};
const across = w / 320, down = h / 200;
const data = canvas.getContext("2d").getImageData(0, 0, w, h).data;
const names = new Map(), colours = [], pixels = new Array(64000);
for (let y = 0; y < 200; y++) {
  for (let x = 0; x < 320; x++) {
    const first = ((y * down) * w + x * across) * 4;
    for (let dy = 0; dy < down; dy++) {
      for (let dx = 0; dx < across; dx++) {
        const at = ((y * down + dy) * w + x * across + dx) * 4;
        for (let c = 0; c < 4; c++) {
          if (data[at + c] !== data[first + c])
            return {error: "page pixel (" + x + ", " + y + ") is not one colour on the canvas"};
        }
      }
    }
    const key = data[first] + "," + data[first + 1] + "," + data[first + 2] + "," + data[first + 3];
    if (!names.has(key)) {
      names.set(key, String.fromCharCode(65 + colours.length));
      colours.push([data[first], data[first + 1], data[first + 2], data[first + 3]]);
    }
    pixels[y * 320 + x] = names.get(key);
  }
}
return {colours: colours, pixels: pixels.join(""), phase: whorls.phase, holds: whorls.holds,
        ended: whorls.ended};
"""

# Installed before the page's own scripts: records the frames painted by the time the playback
# starts, and (when asked for) presses Enter from inside the page once the drawing is under way.
RECORDER = """
window.__whorlsTest = {framesAtPlayback: -1, enterPoll: 0};
const watch = setInterval(function () {
  if (!window.whorls) return;
  const test = window.__whorlsTest;
  if (test.enterAfterPoll && !test.enterPoll && whorls.phase === "drawing" &&
      whorls.polls >= test.enterAfterPoll) {
    test.enterPoll = whorls.polls;
    window.dispatchEvent(new KeyboardEvent("keydown", {code: "Enter", key: "Enter"}));
  }
  if (whorls.phase !== "loading" && whorls.phase !== "drawing") {
    test.framesAtPlayback = whorls.frames;
    clearInterval(watch);
  }
}, 1);
"""


def page_of(sample):
    """A canvas read back (READ_CANVAS) as bytes of colour indices."""
    check("error" not in sample, f'the canvas: {sample.get("error")}')
    indices = {}
    for n, rgba in enumerate(sample["colours"]):
        rgb, alpha = tuple(rgba[:3]), rgba[3]
        check(alpha == 255 and rgb in COLOUR_INDEX, f"the canvas shows {rgba}, not a palette colour")
        indices[chr(65 + n)] = COLOUR_INDEX[rgb]
    return bytes(indices[c] for c in sample["pixels"])


def differences(a, b):
    return sum(1 for x, y in zip(a, b) if x != y)


def capture(tool, folder, *args):
    """The native capture's playback pages (as bytes of colour indices) and its first hold's
    poll number."""
    subprocess.run([tool, *args, folder], check=True, stdin=subprocess.DEVNULL)
    pages = {}
    for n in PLAYBACK_PAGES:
        rows = png_files.read_palette_png(os.path.join(folder, f"page{n}.png"))
        pages[n] = b"".join(bytes(row) for row in rows)
    polls = 0
    with open(os.path.join(folder, "trace.txt")) as trace:
        for line in trace:
            if line.startswith("hold "):
                break
            polls += line.startswith("poll ")
    return pages, polls


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Site:
    """SITE_FOLDER served on 127.0.0.1, on a free port, while the test runs."""

    def __init__(self, folder):
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


def open_browser(profile):
    options = Options()
    options.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}", "--window-size=1000,800"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


class Page:
    def __init__(self, driver, url):
        self.driver = driver
        self.url = url

    def load(self, enter_after_poll=0, slowed=1):
        # Chromium can run its main thread several times slower than the machine allows, so that
        # the drawing spans enough display refreshes to be watched on a fast machine too.
        self.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": slowed})
        script = RECORDER
        if enter_after_poll:
            script = script.replace("enterPoll: 0}", f"enterPoll: 0, enterAfterPoll: {enter_after_poll}}}")
        added = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": script})
        try:
            self.driver.get(self.url)
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                        {"identifier": added["identifier"]})

    def status(self):
        return self.driver.execute_script(
            "return {phase: whorls.phase, ended: whorls.ended, exitStatus: whorls.exitStatus,"
            " holds: whorls.holds, holdMs: whorls.holdMs, polls: whorls.polls,"
            " frames: whorls.frames, playbackStartPoll: whorls.playbackStartPoll,"
            " drawingMs: whorls.drawingMs, drawingHandBacks: whorls.drawingHandBacks,"
            " drawingAwayMs: whorls.drawingAwayMs, test: window.__whorlsTest}")

    def wait_for(self, condition, what, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            status = self.status()
            if condition(status):
                return status
            check(time.monotonic() < deadline, f"{what}: not within {timeout} s ({status})")
            time.sleep(0.01)

    def wait_for_playback(self):
        status = self.wait_for(lambda s: s["phase"] == "playback" and s["holds"] >= 2, "the playback")
        self.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
        return status

    def next_hold(self):
        """Waits for a new hold to start: keys sent now arrive early in it."""
        holds = self.status()["holds"]
        return self.wait_for(lambda s: s["holds"] > holds, "the next hold", timeout=10)

    def keys(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def press_pair(self, code):
        """Two keydown events of the same key in one go, from inside the page: they land in
        the same hold."""
        self.next_hold()
        self.driver.execute_script(
            "for (let i = 0; i < 2; i++)"
            " window.dispatchEvent(new KeyboardEvent('keydown', {code: arguments[0], key: arguments[0]}));",
            code)


def check_playback_pages(page, pages, what, seconds=20):
    """Reads the canvas over and over during the playback: every frame must be one of the six
    pages, and each must be seen."""
    seen = set()
    samples = 0
    deadline = time.monotonic() + seconds
    while len(seen) < 6:
        check(time.monotonic() < deadline,
              f"{what}: only pages {sorted(seen)} seen in {seconds} s ({samples} frames read)")
        sample = page.driver.execute_script(READ_CANVAS)
        check(sample.get("phase") == "playback" and not sample.get("ended"),
              f"{what}: the playback is not running ({sample.get('phase')})")
        shown = page_of(sample)
        matches = [n for n in PLAYBACK_PAGES if pages[n] == shown]
        if not matches:
            closest = min(PLAYBACK_PAGES, key=lambda n: differences(pages[n], shown))
            raise Failure(f"{what}: a frame is none of the playback pages; the closest, page "
                          f"{closest}, differs in {differences(pages[closest], shown)} pixels")
        seen.update(matches)
        samples += 1
    print(f"{what}: all six playback pages shown exactly ({samples} frames read)")


FULL_SCREEN_ELEMENT = "return document.fullscreenElement && document.fullscreenElement.id"


def check_layout(page):
    shape = page.driver.execute_script(
        "const c = document.getElementById('screen'), r = c.getBoundingClientRect();"
        "return {width: c.width, height: c.height, cssWidth: r.width, cssHeight: r.height,"
        " ratio: window.devicePixelRatio, focused: document.activeElement === c};")
    check(shape["width"] % PAGE_WIDTH == 0 and shape["height"] % PAGE_HEIGHT == 0,
          f"the canvas is not whole multiples of the page: {shape}")
    device_width = shape["cssWidth"] * shape["ratio"]
    device_height = shape["cssHeight"] * shape["ratio"]
    check(abs(device_width * 3 - device_height * 4) <= 4, f"the picture is not 4:3: {shape}")
    check(shape["width"] >= device_width - 0.5 and shape["height"] >= device_height - 0.5,
          f"the canvas is scaled up, not down: {shape}")
    check(shape["focused"], "the canvas does not have the focus after loading")


def measure_frame_period(page, seconds=1.5):
    """Milliseconds per playback frame, over a few seconds of holds."""
    start = page.status()
    started = time.monotonic()
    time.sleep(seconds)
    end = page.status()
    return (time.monotonic() - started) * 1000 / max(1, end["holds"] - start["holds"])


def check_painted_while_drawing(status, what):
    """The drawing gives the thread back about once a display refresh, and is painted each time.

    How often depends on how long the drawing works, which is the machine's speed: so the count
    is checked against the time it worked, the time it was away taken out."""
    working_ms = status["drawingMs"] - status["drawingAwayMs"]
    hand_backs = status["drawingHandBacks"]
    frames = status["test"]["framesAtPlayback"]
    summary = (f"{what}: {status['drawingMs']:.0f} ms in Chromium, {working_ms:.0f} ms of it "
               f"drawing, {hand_backs} hand-backs to the browser, {frames} frames painted")
    # A hand-back is due after 12 ms of drawing; a refresh and a half allows for a slow poll.
    check(hand_backs >= int(working_ms // 25), f"too few hand-backs: {summary}")
    check(frames >= hand_backs - 1 and (frames >= 1 or hand_backs == 0),
          f"hand-backs without a painted frame: {summary}")
    print(summary)
    return hand_backs


def run_speed_and_enter(page, pages, expected_start):
    page.load()
    status = page.wait_for_playback()
    check(status["playbackStartPoll"] == expected_start,
          f"the playback starts at poll {status['playbackStartPoll']}, not {expected_start}")
    check(round(status["holdMs"]) == FIRST_HOLD_MS,
          f"the first holds last {status['holdMs']} ms, not {FIRST_HOLD_MS}")
    check_painted_while_drawing(page.status(), "the drawing")
    check_layout(page)
    check_playback_pages(page, pages, "the playback")

    periods = {FIRST_HOLD_STEPS: measure_frame_period(page)}
    # The first key of a pair is taken by the poll after the hold, which looks for Enter only.
    for expected in (60, 30):
        page.next_hold()
        page.keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        page.wait_for(lambda s: round(s["holdMs"]) == expected,
                      f"two quick right arrows make the hold {expected} ms", timeout=5)
        if expected == 60:
            periods[12] = measure_frame_period(page)
    # Holds too short for two WebDriver keys to be sure to land in the same one: the pairs are
    # pressed from inside the page, at once.
    for code, expected in (("ArrowRight", 15), ("ArrowRight", 10), ("ArrowRight", 5)):
        page.press_pair(code)
        page.wait_for(lambda s: round(s["holdMs"]) == expected,
                      f"two right arrows make the hold {expected} ms", timeout=5)
    periods[1] = measure_frame_period(page)
    for steps, period in periods.items():
        print(f"frame period at {steps} steps: {period:.1f} ms")
    check(not page.status()["ended"], "the right arrows ended the program")
    check_playback_pages(page, pages, "the fastest playback")
    for expected in (10, 20, 40, 80):
        page.press_pair("ArrowLeft")
        page.wait_for(lambda s: round(s["holdMs"]) == expected,
                      f"two left arrows make the hold {expected} ms", timeout=5)

    # Alt+Enter and F11 are the page's full-screen toggle and never reach the program.
    for keys, full in (((Keys.ALT, Keys.ENTER), True), ((Keys.F11,), False)):
        page.next_hold()
        chain = ActionChains(page.driver)
        for key in keys[:-1]:
            chain.key_down(key)
        chain.send_keys(keys[-1])
        for key in keys[:-1]:
            chain.key_up(key)
        chain.perform()
        status = page.status()
        page.wait_for(lambda s: s["holds"] >= status["holds"] + 3, "the playback after the toggle",
                      timeout=5)
        check(not page.status()["ended"], "the full-screen toggle reached the program")
        wanted = "stage" if full else None
        deadline = time.monotonic() + 5
        while page.driver.execute_script(FULL_SCREEN_ELEMENT) != wanted:
            check(time.monotonic() < deadline, f"full screen is not {'on' if full else 'off'}")
            time.sleep(0.05)
        time.sleep(0.2)
        check_layout(page)
    print("Alt+Enter and F11: full screen on and off, the program going on, the picture 4:3")

    status = page.next_hold()
    page.keys(Keys.ENTER)
    ended = page.wait_for(lambda s: s["ended"], "Enter in the playback ends the program", timeout=5)
    check(ended["exitStatus"] == 0, f"exit status {ended['exitStatus']}")
    check(ended["holds"] in (status["holds"], status["holds"] + 1),
          f"Enter during hold {status['holds']} ended the program after hold {ended['holds']}")
    said = page.driver.execute_script(
        "return {notice: !document.getElementById('notice').hidden,"
        " text: document.getElementById('notice-text').textContent,"
        " again: !document.getElementById('again').hidden}")
    check(said["notice"] and "ended" in said["text"] and said["again"],
          f"the page does not say that the program ended: {said}")
    print("Enter in the playback: ended after the current hold, and the page says so")

    page.driver.find_element("id", "again").click()
    page.wait_for(lambda s: s["phase"] in ("drawing", "playback") and not s["ended"],
                  "Start again starts the program again")
    print("Start again: the program runs again")


def run_escapes(page, pages_of_the_whole_figure):
    page.load()
    page.wait_for_playback()
    # A tall narrow window: the picture takes its width, still 4:3 and whole multiples.
    page.driver.set_window_size(500, 900)
    time.sleep(0.3)
    check_layout(page)
    check_playback_pages(page, pages_of_the_whole_figure, "the playback in a narrow window")
    status = page.next_hold()
    page.keys(Keys.ESCAPE)
    # The poll after the hold takes it, and it is not Enter: the program goes on.
    page.wait_for(lambda s: s["holds"] >= status["holds"] + 3, "the playback after a lone Esc",
                  timeout=5)
    check(not page.status()["ended"], "a lone Esc during a hold ended the program")
    status = page.next_hold()
    page.keys(Keys.ESCAPE, Keys.ESCAPE)
    ended = page.wait_for(lambda s: s["ended"], "two quick Esc presses end the program", timeout=5)
    check(ended["exitStatus"] == 0, f"exit status {ended['exitStatus']}")
    check(ended["holds"] in (status["holds"], status["holds"] + 1),
          f"two Esc presses during hold {status['holds']} ended after hold {ended['holds']}")
    print("Esc: a lone one is dropped, two quick ones end the program")


def run_enter_while_drawing(page, tool, folder):
    # Slowed, so that the drawing hands the thread back in its second half on any machine.
    page.load(enter_after_poll=1500, slowed=6)
    status = page.wait_for_playback()
    check_painted_while_drawing(status, "the drawing slowed 6 times")
    enter_poll = status["test"]["enterPoll"]
    check(enter_poll >= 1500, f"Enter was not pressed during the drawing ({status})")
    pages, expected_start = capture(tool, folder, "--keys", f"@{enter_poll}:enter",
                                    "--max-polls", str(enter_poll + 300))
    check(status["playbackStartPoll"] == expected_start,
          f"Enter at poll {enter_poll} started the playback at poll "
          f"{status['playbackStartPoll']}, not {expected_start}")
    check_playback_pages(page, pages, f"the playback after Enter at poll {enter_poll}")


def run_from_file(page, site):
    page.driver.get("file://" + os.path.abspath(os.path.join(site, "index.html")))
    deadline = time.monotonic() + 10
    while True:
        text = page.driver.execute_script(
            "const n = document.getElementById('notice');"
            " return n.hidden ? '' : document.getElementById('notice-text').textContent")
        if "cannot load WebAssembly" in text:
            break
        check(time.monotonic() < deadline, f"opened from a file, the page says: {text!r}")
        time.sleep(0.05)
    print("opened from a file: the page says that it must be served")


def main():
    args = sys.argv[1:]
    screenshot_path = None
    if "--save-screenshot" in args:
        at = args.index("--save-screenshot")
        screenshot_path = args[at + 1]
        del args[at:at + 2]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    site, tool = args
    for path in (CHROMIUM, CHROMEDRIVER):
        check(shutil.which(path), f"{path} is not installed")
    check(os.path.isfile(os.path.join(site, "index.html")), f"{site} has no index.html")

    with tempfile.TemporaryDirectory() as folder:
        pages, expected_start = capture(tool, os.path.join(folder, "whole"), "--keys", "@playback:esc")
        check(len(set(pages.values())) == 6, "the playback pages are not all different")
        with Site(site) as served:
            driver = open_browser(os.path.join(folder, "profile"))
            try:
                page = Page(driver, served.url)
                run_speed_and_enter(page, pages, expected_start)
                if screenshot_path:
                    driver.save_screenshot(screenshot_path)
                run_escapes(page, pages)
                run_enter_while_drawing(page, tool, os.path.join(folder, "enter"))
                run_from_file(page, site)
            finally:
                driver.quit()
    print("browser test: passed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
