#!/usr/bin/python3
"""whorls in a real browser: the page of the WebAssembly build in headless Chromium.

    browser_test.py SITE_FOLDER NATIVE_WHORLS_CAPTURE [--save-screenshot PNG] [--only RUN,...]

Serves SITE_FOLDER on 127.0.0.1 and drives Debian's Chromium through WebDriver as a user
would. The canvas holds one pixel per device pixel, each page pixel a block of one colour
(blocks one row or column larger than others spread evenly); read back as 320 x 200, every
frame read during the playback must be one of the six pages that the native whorls-capture
computes, and all six must be seen, at the default speed, the fastest, and in a window of
another shape. Screenshots of the browser at four screen sizes and device pixel ratios must
show only palette colours inside the picture, a playback page exactly, at 4:3 within 2 %. The
status line says the frame's length at every change, and the key line what ends the program.
The keys: two quick right arrows halve the hold, Alt+Enter and F11 switch full screen and never
reach the program, Enter ends after the current hold, a lone Esc during a hold is dropped and
two quick ones end; the page then says so and starts the program again. Enter during the
drawing, sent from inside the page at a known poll, must start the playback with exactly the
pages the native capture draws for Enter at that poll. Opened from a file, the page must say
that it has to be served. With touch emulated, in portrait and landscape, the buttons are off
the picture and large enough, and one tap on each does its one thing. Embedded in another
site's page, it takes neither the focus nor the keys until clicked. Once visited, it runs with
the server gone, and a new build replaces all that the browser kept. With ?drawing=6 the
drawing is seen growing for six seconds and ends in the same pages at the same poll.

Prints the drawing time and the frame period at 23, 12 and 1 steps (measured, not asserted);
with --only hidden, the browser's processor use with the page in view and hidden.
Run with Debian's /usr/bin/python3 (python3-selenium). Exit status 0: passed; 1: failed.
"""

import functools
import hashlib
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_files  # noqa: E402
from pc_palette import COLOUR_INDEX, PALETTE  # noqa: E402
from playback import FIRST_HOLD_MS, FIRST_HOLD_STEPS  # noqa: E402
import waiting  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

PAGE_WIDTH, PAGE_HEIGHT = 320, 200
PLAYBACK_PAGES = range(1, 7)
# The drawing's key polls, one per batch.
DRAWING_BATCHES = 3061
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)



# A picture of device pixels read back as 320 x 200 page pixels: page pixel (x, y) is the block
# of columns ceil(x * w / 320) to ceil((x + 1) * w / 320) - 1 and the rows likewise, so the
# blocks differ in size by one at most, spread evenly; each block must be of one colour.
# Returns the colours found and one character per pixel naming its colour, or an error.
SAMPLE_BLOCKS = """
function sampleBlocks(data, stride, left, top, w, h) {
  const names = new Map(), colours = [], pixels = new Array(64000);
  for (let y = 0; y < 200; y++) {
    const y0 = top + Math.ceil(y * h / 200), y1 = top + Math.ceil((y + 1) * h / 200);
    for (let x = 0; x < 320; x++) {
      const x0 = left + Math.ceil(x * w / 320), x1 = left + Math.ceil((x + 1) * w / 320);
      if (x1 <= x0 || y1 <= y0) return {error: "page pixel (" + x + ", " + y + ") has no block"};
      const first = (y0 * stride + x0) * 4;
      for (let dy = y0; dy < y1; dy++) {
        for (let dx = x0; dx < x1; dx++) {
          const at = (dy * stride + dx) * 4;
          for (let c = 0; c < 4; c++) {
            if (data[at + c] !== data[first + c])
              return {error: "page pixel (" + x + ", " + y + ") is not one colour: " +
                             data.slice(first, first + 4) + " and " + data.slice(at, at + 4) +
                             " at device pixel (" + dx + ", " + dy + ")"};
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
  return {colours: colours, pixels: pixels.join("")};
}
"""

# The canvas's own bitmap, read back.
READ_CANVAS = SAMPLE_BLOCKS + """
const canvas = document.getElementById("screen");
const w = canvas.width, h = canvas.height;
const data = canvas.getContext("2d").getImageData(0, 0, w, h).data;
const sample = sampleBlocks(data, w, 0, 0, w, h);
return Object.assign(sample, {phase: whorls.phase, holds: whorls.holds, ended: whorls.ended});
"""

# A screenshot (PNG, base64), decoded by the browser without colour conversion: the pixels
# inside the picture (the canvas's box in device pixels) that are no palette colour, and the
# picture read back as page pixels.
READ_SCREENSHOT = SAMPLE_BLOCKS + """
const [png, palette, left, top, w, h, done] = arguments;
fetch("data:image/png;base64," + png).then(r => r.blob())
  .then(blob => createImageBitmap(blob, {colorSpaceConversion: "none", premultiplyAlpha: "none"}))
  .then(bitmap => {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d", {willReadFrequently: true});
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const known = new Set(palette.map(c => c.join(",")));
    let outside = 0;
    for (let y = top; y < top + h; y++) {
      for (let x = left; x < left + w; x++) {
        const at = (y * bitmap.width + x) * 4;
        if (!known.has(data[at] + "," + data[at + 1] + "," + data[at + 2])) outside++;
      }
    }
    const sample = sampleBlocks(data, bitmap.width, left, top, w, h);
    done(Object.assign(sample, {outside: outside, shotWidth: bitmap.width,
                                shotHeight: bitmap.height}));
  }).catch(e => done({error: String(e)}));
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
    """A folder served on 127.0.0.1, on a free port, while the test runs (or until stopped)."""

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

    def load(self, enter_after_poll=0, slowed=1, query=""):
        # Chromium can run its main thread several times slower than the machine allows, so that
        # the drawing spans enough display refreshes to be watched on a fast machine too.
        self.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": slowed})
        script = RECORDER
        if enter_after_poll:
            script = script.replace("enterPoll: 0}", f"enterPoll: 0, enterAfterPoll: {enter_after_poll}}}")
        added = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": script})
        try:
            self.driver.get(self.url + query)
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
        return self.wait_until_read(self.status, condition, what, timeout)

    def wait_for_script(self, script, condition, what, timeout=30):
        return self.wait_until_read(lambda: self.driver.execute_script(script), condition, what,
                                    timeout)

    @staticmethod
    def wait_until_read(read, condition, what, timeout):
        found, value = waiting.first_accepted(read, condition, timeout, every=0.01)
        check(found, f"{what}: not within {timeout} s ({value})")
        return value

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
FOCUSED = """
const e = document.activeElement, style = getComputedStyle(e);
return {id: e.id, ring: style.outlineStyle, ringWidth: parseFloat(style.outlineWidth)};
"""


PICTURE_SHAPE = """
const c = document.getElementById("screen"), r = c.getBoundingClientRect();
const v = document.getElementById("view").getBoundingClientRect();
return {width: c.width, height: c.height, left: r.left, top: r.top, cssWidth: r.width,
        cssHeight: r.height, viewWidth: v.width, viewHeight: v.height,
        ratio: window.devicePixelRatio, focused: document.activeElement === c,
        frames: whorls.frames, placedRatio: whorls.picture.ratio};
"""


def layout_problem(shape):
    """What is wrong with the picture's place, or None: the canvas holds one pixel per device
    pixel that it covers, it is 4:3 within 2 %, and it fills its place without going beyond it."""
    ratio = shape["ratio"]
    device_width, device_height = shape["cssWidth"] * ratio, shape["cssHeight"] * ratio
    if shape["placedRatio"] != ratio:
        return "the picture is not placed for this device pixel ratio yet"
    if abs(shape["width"] - device_width) > 0.5 or abs(shape["height"] - device_height) > 0.5:
        return "the canvas does not hold one pixel per device pixel"
    if abs(shape["width"] * 3 / (shape["height"] * 4) - 1) > 0.02:
        return "the picture is not 4:3 within 2 %"
    # Still the place of the size before (a new size reaches the page at its next frame).
    if (device_width - shape["viewWidth"] * ratio > 2 or
            device_height - shape["viewHeight"] * ratio > 2):
        return "the picture is larger than its place"
    if (shape["viewWidth"] * ratio - device_width > 2 and
            shape["viewHeight"] * ratio - device_height > 2):
        return "the picture is smaller than its place allows"
    return None


def check_layout(page, focused=True):
    """Waits for the picture to settle in its place, and checks it there."""
    settled, shape = waiting.first_accepted(lambda: page.driver.execute_script(PICTURE_SHAPE),
                                            lambda shape: not layout_problem(shape), 10,
                                            every=0.02)
    check(settled, f"{layout_problem(shape)}: {shape}")
    check(shape["focused"] == focused,
          f"the canvas {'does not have' if focused else 'has'} the focus after loading")
    return shape


def measure_frame_period(page, frames=12):
    """Milliseconds per playback frame, over the next dozen holds."""
    start = page.status()
    started = time.monotonic()
    end = page.wait_for(lambda s: s["holds"] >= start["holds"] + frames,
                        f"{frames} playback frames", timeout=60)
    return (time.monotonic() - started) * 1000 / (end["holds"] - start["holds"])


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


def run_speed_and_enter(page, pages, expected_start, screenshot_path=None):
    page.load()
    status = page.wait_for_playback()
    check(status["playbackStartPoll"] == expected_start,
          f"the playback starts at poll {status['playbackStartPoll']}, not {expected_start}")
    check(round(status["holdMs"]) == FIRST_HOLD_MS,
          f"the first holds last {status['holdMs']} ms, not {FIRST_HOLD_MS}")
    check_painted_while_drawing(page.status(), "the drawing")
    check_layout(page)
    check_status_line(page, FIRST_HOLD_MS)
    check_playback_pages(page, pages, "the playback")

    periods = {FIRST_HOLD_STEPS: measure_frame_period(page)}
    # The first key of a pair is taken by the poll after the hold, which looks for Enter only.
    for expected in (60, 30):
        page.next_hold()
        page.keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        page.wait_for(lambda s: round(s["holdMs"]) == expected,
                      f"two quick right arrows make the hold {expected} ms", timeout=5)
        check_status_line(page, expected)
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
        page.wait_for_script(FULL_SCREEN_ELEMENT, lambda element: element == wanted,
                             f"full screen is not {'on' if full else 'off'}", timeout=5)
        check_layout(page)
    print("Alt+Enter and F11: full screen on and off, the program going on, the picture 4:3")

    # The page's own buttons by keyboard: Tab leaves the picture for the first one and shows a
    # ring round it; Enter and Space there are the button's, and never reach the program.
    for key in (Keys.ENTER, Keys.SPACE):
        page.next_hold()
        page.keys(Keys.TAB)
        focus = page.wait_for_script(FOCUSED, lambda f: f["id"] == "fullscreen",
                                     "Tab takes the focus to the Full screen button", timeout=5)
        check(focus["ring"] != "none" and focus["ringWidth"] >= 1,
              f"the focused button shows no ring: {focus}")
        status = page.status()
        page.keys(key)
        page.wait_for_script(FULL_SCREEN_ELEMENT, lambda e: e == "stage",
                             f"{key!r} on the Full screen button: full screen", timeout=5)
        page.wait_for(lambda s: s["holds"] >= status["holds"] + 3, "the playback after the button",
                      timeout=5)
        check(not page.status()["ended"], "a key pressed on a button reached the program")
        page.keys(Keys.F11)
        page.wait_for_script(FULL_SCREEN_ELEMENT, lambda e: e is None, "F11 leaves full screen",
                             timeout=5)
    print("Tab, then Enter and Space: the Full screen button's, with a focus ring; the program "
          "goes on")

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
    if screenshot_path:
        page.driver.save_screenshot(screenshot_path)

    page.driver.find_element("id", "again").click()
    page.wait_for(lambda s: s["phase"] in ("drawing", "playback") and not s["ended"],
                  "Start again starts the program again")
    print("Start again: the program runs again")


# Window sizes in CSS pixels and device pixel ratios of real screens: a laptop, another laptop,
# a phone and a desktop screen at 150 %.
SCREENS = ((1280, 800, 1), (1366, 768, 1), (390, 844, 3), (1920, 1080, 1.5))
# Then the window moved to a denser screen: the same size in CSS pixels, only the ratio changes.
MOVED = (1920, 1080, 2)


def screenshot_problem(page, pages):
    """A screenshot of the page, the picture in it read back: None if it holds only palette
    colours, each page pixel one block of one colour, and shows a playback page."""
    shape = page.driver.execute_script(PICTURE_SHAPE)
    ratio = shape["ratio"]
    left, top = round(shape["left"] * ratio), round(shape["top"] * ratio)
    shot = page.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})["data"]
    sample = page.driver.execute_async_script(
        READ_SCREENSHOT, shot, [list(rgb) for rgb in PALETTE], left, top, shape["width"],
        shape["height"])
    if sample.get("outside"):
        return f"{sample['outside']} pixels of the picture are no palette colour", shape
    if "error" in sample:
        return sample["error"], shape
    shown = page_of(sample)
    if not any(pages[n] == shown for n in PLAYBACK_PAGES):
        return "the picture is none of the playback pages", shape
    return None, shape


def run_screenshots(page, pages):
    page.load()
    page.wait_for_playback()
    for width, height, ratio in SCREENS + (MOVED,):
        page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})
        check_layout(page)
        problem, shape = screenshot_problem(page, pages)
        check(not problem, f"{width} x {height} at {ratio}: {problem} ({shape})")
        print(f"screenshot at {width} x {height}, ratio {ratio}: the picture "
              f"{shape['width']} x {shape['height']} device pixels, only palette colours, "
              "a playback page exactly")
    page.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


STATUS_LINE = """
const speed = document.getElementById("speed"), keys = document.getElementById("keys");
const touch = document.getElementById("touch");
return {role: speed.getAttribute("role"), speed: speed.textContent, keys: keys.textContent,
        said: whorls.speed, frameMs: whorls.frameMs, holdMs: whorls.holdMs,
        touchShown: getComputedStyle(touch).display !== "none"};
"""


def check_status_line(page, hold_ms):
    """Beside the picture, in a live region, the frame's length as the hold has it; the key
    line says what ends the program and how the arrows count."""
    line = page.wait_for_script(STATUS_LINE, lambda l: round(l["holdMs"]) == hold_ms and
                                l["frameMs"] == hold_ms, f"the status line at {hold_ms} ms")
    check(line["role"] == "status" and line["speed"] == line["said"] and
          str(hold_ms) in line["speed"], f"the status line does not say {hold_ms} ms: {line}")
    check("Enter" in line["keys"] and "Esc twice" in line["keys"] and "twice" in line["keys"],
          f"the key line does not say what ends and what the arrows need: {line}")
    check(not line["touchShown"], "the touch buttons show with a mouse")


TOUCH_GEOMETRY = """
const r = id => { const e = document.getElementById(id), b = e.getBoundingClientRect();
                  return {shown: !e.hidden && b.width > 0, left: b.left, top: b.top,
                          right: b.right, bottom: b.bottom, label: e.getAttribute("aria-label") ||
                          e.textContent}; };
return {width: innerWidth, height: innerHeight, picture: r("screen"),
        buttons: ["start", "slower", "faster", "end"].map(r)};
"""


def check_touch_buttons(page, wanted):
    """The buttons named in `wanted` are shown, each at least 44 x 44 CSS pixels, inside the
    window and off the picture."""
    layout = page.wait_for_script(
        TOUCH_GEOMETRY, lambda g: [b["label"] for b in g["buttons"] if b["shown"]] == wanted,
        f"the buttons {wanted}")
    picture = layout["picture"]
    for button in layout["buttons"]:
        if not button["shown"]:
            continue
        what = f"{button['label']} at {layout['width']} x {layout['height']}: {button}"
        check(button["right"] - button["left"] >= 44 and button["bottom"] - button["top"] >= 44,
              f"smaller than 44 x 44: {what}")
        check(button["left"] >= 0 and button["top"] >= 0 and button["right"] <= layout["width"]
              and button["bottom"] <= layout["height"], f"outside the window: {what}")
        check(button["right"] <= picture["left"] or button["left"] >= picture["right"] or
              button["bottom"] <= picture["top"] or button["top"] >= picture["bottom"],
              f"on the picture: {what} (the picture: {picture})")


def tap(page, element_id):
    """A finger's tap on the middle of a button."""
    box = page.driver.execute_script(
        "const b = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return [b.left + b.width / 2, b.top + b.height / 2];", element_id)
    point = [{"x": box[0], "y": box[1]}]
    page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchStart",
                                                             "touchPoints": point})
    page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd",
                                                             "touchPoints": []})


def run_touch(page, pages):
    driver = page.driver
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True,
                                                                  "maxTouchPoints": 1})
    try:
        for width, height in ((390, 844), (844, 390)):
            driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 3, "mobile": True})
            # A long drawing, for a look at its button; a tap on it starts the playback.
            page.load(query="?drawing=600")
            check(driver.execute_script("return matchMedia('(pointer: coarse)').matches"),
                  "touch emulated, the pointer is not coarse")
            page.wait_for(lambda s: s["phase"] == "drawing" and s["polls"] > 0, "the drawing")
            check_touch_buttons(page, ["Start the playback", "End"])
            tap(page, "start")
            page.wait_for_playback()
            check_touch_buttons(page, ["Slower", "Faster", "End"])
            check_layout(page)
            if width < height:
                for button, hold_ms in (("slower", 230), ("faster", 115), ("faster", 60)):
                    page.next_hold()
                    tap(page, button)
                    page.wait_for(lambda s: round(s["holdMs"]) == hold_ms,
                                  f"a tap on {button} makes the hold {hold_ms} ms", timeout=5)
                    # Its effect once only: the holds after it keep the length.
                    holds = page.status()["holds"]
                    settled = page.wait_for(lambda s: s["holds"] >= holds + 3,
                                            f"the holds after a tap on {button}", timeout=5)
                    check(round(settled["holdMs"]) == hold_ms,
                          f"one tap on {button} acted more than once: {settled['holdMs']} ms")
            else:
                # End during the drawing: the drawing's Enter, then the playback's.
                page.load(query="?drawing=600")
                page.wait_for(lambda s: s["phase"] == "drawing" and s["polls"] > 0,
                              "the drawing")
            tap(page, "end")
            ended = page.wait_for(lambda s: s["ended"], "a tap on End ends the program",
                                  timeout=5)
            check(ended["exitStatus"] == 0, f"exit status {ended['exitStatus']}")
            said = driver.execute_script(
                "return document.getElementById('notice-text').textContent")
            check("ended" in said, f"after End the page says {said!r}")
            print(f"touch at {width} x {height}: the buttons beside the picture, 44 px at least;"
                  " Start the playback, " +
                  ("Slower, Faster, Faster (hold 230, 115, 60 ms), End" if width < height else
                   "End during the drawing") + ": status 0 and the end message")
    finally:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def run_paced_drawing(page, pages, expected_start):
    """?drawing=6: the figure is seen growing over six seconds, then the same pages as ever."""
    page.load(query="?drawing=6")
    snapshots = []
    for share in (6, 2):
        page.wait_for(lambda s: s["polls"] >= DRAWING_BATCHES // share, "the paced drawing")
        sample = page.driver.execute_script(READ_CANVAS)
        check(sample.get("phase") == "drawing", f"the drawing is over by poll "
              f"{DRAWING_BATCHES // share}: {sample.get('phase')}")
        snapshots.append(page_of(sample))
    check(snapshots[0] != snapshots[1], "the figure does not grow between 1 s and 3 s")
    check(not any(shown == pages[n] for shown in snapshots for n in PLAYBACK_PAGES),
          "a snapshot of the drawing is already a finished page")
    status = page.wait_for(lambda s: s["phase"] == "playback" and s["holds"] >= 2,
                           "the playback after the paced drawing", timeout=60)
    check(status["drawingMs"] >= 5000, f"the drawing lasted only {status['drawingMs']:.0f} ms")
    check(status["playbackStartPoll"] == expected_start,
          f"the paced playback starts at poll {status['playbackStartPoll']}, not {expected_start}")
    check_playback_pages(page, pages, "the playback after a paced drawing")
    print(f"?drawing=6: the drawing lasted {status['drawingMs']:.0f} ms, seen growing, the "
          "same polls and pages as at full speed")


HOST_PAGE = """<!doctype html>
<title>a page with whorls in it</title>
<input id="field" autofocus>
<iframe id="frame" src="{url}index.html?embed" width="640" height="480"
        style="border: 0"></iframe>
"""


# The pixels of an element's screenshot, in its outermost three columns either side, that are
# not black.
LIT_EDGES = """
const [png, done] = arguments;
fetch("data:image/png;base64," + png).then(r => r.blob()).then(b => createImageBitmap(b))
  .then(bitmap => {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d", {willReadFrequently: true});
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let lit = 0;
    for (let y = 0; y < bitmap.height; y++) {
      for (const x of [0, 1, 2, bitmap.width - 3, bitmap.width - 2, bitmap.width - 1]) {
        const at = (y * bitmap.width + x) * 4;
        lit += data[at] + data[at + 1] + data[at + 2] > 0;
      }
    }
    done(lit);
  }).catch(e => done(-1));
"""


def lit_edges(driver, element):
    return driver.execute_async_script(LIT_EDGES, element.screenshot_as_base64)


def run_embedded(page, host_folder):
    """In another site's page, beside a text field that has the focus."""
    driver = page.driver
    with open(os.path.join(host_folder, "index.html"), "w") as out:
        out.write(HOST_PAGE.format(url=page.url))
    with Site(host_folder) as host:
        driver.get(host.url)
        frame = driver.find_element("id", "frame")
        driver.switch_to.frame(frame)
        try:
            page.wait_for_playback()
            shape = check_layout(page, focused=False)
            bar = driver.execute_script(
                "return document.getElementById('bar').getBoundingClientRect().height")
            check(bar <= 40, f"the controls take {bar} px, more than one line")
        finally:
            driver.switch_to.default_content()
        check(driver.execute_script("return document.activeElement.id") == "field",
              "the frame took the focus from the host page's field")
        ActionChains(driver).send_keys("ab", Keys.ENTER, Keys.ESCAPE, Keys.ESCAPE).perform()
        check(driver.execute_script("return document.getElementById('field').value") == "ab",
              "the host page's field did not get the characters typed")
        driver.switch_to.frame(frame)
        try:
            holds = page.status()["holds"]
            status = page.wait_for(lambda s: s["holds"] >= holds + 3, "the playback goes on")
            check(not status["ended"], "keys typed in the host page reached whorls")
        finally:
            driver.switch_to.default_content()
        # By keyboard: Tab goes into the frame, whose picture then shows that it has the keys,
        # then to its button, then out of it again.
        unfocused = lit_edges(driver, frame)
        ActionChains(driver).send_keys(Keys.TAB).perform()
        check(driver.execute_script("return document.activeElement.id") == "frame",
              "Tab from the host page's field does not go into the frame")
        check(lit_edges(driver, frame) > unfocused,
              f"the frame shows no sign of the focus when Tab takes it there ({unfocused} "
              "pixels lit at its edges either way)")
        ActionChains(driver).send_keys(Keys.TAB, Keys.TAB).perform()
        check(driver.execute_script("return document.activeElement.id") != "frame",
              "Tab does not take the focus out of the frame again")
        ActionChains(driver).move_to_element(frame).click().perform()
        driver.switch_to.frame(frame)
        try:
            # Alt+Enter does not take the frame to full screen: only its button does.
            page.next_hold()
            ActionChains(driver).key_down(Keys.ALT).send_keys(Keys.ENTER).key_up(Keys.ALT).perform()
            page.next_hold()
            check(driver.execute_script(FULL_SCREEN_ELEMENT) is None,
                  "Alt+Enter took the embedded page to full screen")
            page.next_hold()
            page.keys(Keys.ENTER)
            ended = page.wait_for(lambda s: s["ended"], "Enter after a click into the frame",
                                  timeout=5)
            check(ended["exitStatus"] == 0, f"exit status {ended['exitStatus']}")
        finally:
            driver.switch_to.default_content()
    print(f"embedded: {shape['width']} x {shape['height']} in a 640 x 480 frame, the host's "
          "field keeps the focus and its keys; after a click, Enter ends")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file")
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


# Each cache of the page's origin, and every file kept in it as its SHA-256 by name.
KEPT_FILES = """
const done = arguments[0];
(async () => {
  const kept = {};
  for (const name of await caches.keys()) {
    const cache = await caches.open(name), files = {};
    for (const request of await cache.keys()) {
      const body = await (await cache.match(request)).arrayBuffer();
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", body));
      files[new URL(request.url).pathname.slice(1) || "./"] =
          Array.from(digest, b => b.toString(16).padStart(2, "0")).join("");
    }
    kept[name] = files;
  }
  return kept;
})().then(done, e => done({error: String(e)}));
"""


def date_files(folder, when):
    for name in os.listdir(folder):
        os.utime(os.path.join(folder, name), (when, when))


def rebuild(folder):
    """A new build of the site in `folder`, a day newer: its scripts and its program changed (the
    page's script marks the page that runs it) and the service worker of a new version. Returns
    the SHA-256 of each file."""
    def change(name, edit):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(edit(data))
    change("page.js", lambda data: data + b'\nwindow.rebuilt = true;\n')
    change("whorls.js", lambda data: data + b"\n// rebuilt\n")
    # A custom section, which a WebAssembly module may end with: named "build", holding "2".
    change("whorls.wasm", lambda data: data + b"\x00\x07\x05build2")
    change("service-worker.js",
           lambda data: re.sub(rb'VERSION = "[^"]*"', b'VERSION = "rebuilt"', data))
    date_files(folder, os.path.getmtime(os.path.join(folder, "index.html")) + 86400)
    digests = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            digests[name] = hashlib.sha256(f.read()).hexdigest()
    digests["./"] = digests["index.html"]
    return digests


def run_offline(page, site, pages, folder):
    """Once visited, the page loads and runs with the server gone; it can be installed. A new
    build replaces every file kept, on a site up for a year, whose old files the browser's own
    cache still takes for fresh."""
    driver = page.driver
    shutil.copytree(site, folder)
    date_files(folder, time.time() - 365 * 86400)
    with Site(folder) as served:
        visit = Page(driver, served.url)
        visit.load()
        visit.wait_for_playback()
        manifest = driver.execute_async_script(
            "const done = arguments[0];"
            "fetch(document.querySelector('link[rel=manifest]').href).then(r => r.json())"
            ".then(done, e => done({error: String(e)}))")
        visit.wait_for_script("return {kept: whorls.kept}", lambda s: s["kept"],
                              "the browser keeps the site")
        first = driver.execute_async_script(KEPT_FILES)
        built = rebuild(folder)
        # The browser looks for a new service worker at each visit, and when asked to.
        driver.refresh()
        visit.wait_for_playback()
        driver.execute_async_script("const done = arguments[0]; navigator.serviceWorker"
                                    ".getRegistration().then(r => r.update()).then(done, done)")
        replaced, kept = waiting.first_accepted(
            lambda: driver.execute_async_script(KEPT_FILES),
            lambda kept: len(kept) == 1 and not set(kept) & set(first), 30)
        check(replaced, f"the new build is not kept: {list(kept)}")
        driver.refresh()
        visit.wait_for_playback()
        files = next(iter(kept.values()))
        old = sorted(name for name, digest in files.items() if built.get(name) != digest)
        check(not old, f"the new build's cache keeps the old {old}")
        check(driver.execute_script("return window.rebuilt === true"),
              "the page runs the old build's script")
    for field in ("name", "short_name", "start_url"):
        check(manifest.get(field), f"the manifest has no {field}: {manifest}")
    check(manifest.get("display") in ("standalone", "fullscreen"),
          f"the manifest's display: {manifest.get('display')}")
    check(manifest.get("background_color", "").lower() in ("#000", "#000000", "black"),
          f"the manifest's background: {manifest.get('background_color')}")
    sizes = {}
    for icon in manifest.get("icons", []):
        sizes[icon["sizes"]] = png_size(os.path.join(site, icon["src"]))
    check(sizes.get("192x192") == (192, 192) and sizes.get("512x512") == (512, 512),
          f"the manifest's icons are not 192 and 512 px PNG files: {sizes}")
    # The server is gone: the page comes from what the browser kept.
    driver.refresh()
    visit.wait_for_playback()
    check(driver.execute_script("return window.rebuilt === true"),
          "without the server, the page runs the old build's script")
    check_playback_pages(visit, pages, "the playback without the server")
    print("offline: a new build replaces every file kept; the page reloads and plays with the "
          "server stopped; the manifest has its fields and the icons of 192 and 512 px")


def browser_cpu_seconds(root):
    """The processor time used so far by process `root` and all its descendants."""
    tick = os.sysconf("SC_CLK_TCK")
    processes = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        processes[int(entry)] = (int(fields[1]), int(fields[11]) + int(fields[12]))
    family, grown = {root}, True
    while grown:
        grown = False
        for pid, (parent, _) in processes.items():
            if parent in family and pid not in family:
                family.add(pid)
                grown = True
    return sum(processes[pid][1] for pid in family if pid in processes) / tick


def measure_hidden(page, seconds=20):
    """Prints the share of a core that the whole browser takes with a blank page, with the
    playback in view and with it hidden behind another tab (measured, not asserted)."""
    driver = page.driver
    root = driver.service.process.pid

    def share():
        used, started = browser_cpu_seconds(root), time.monotonic()
        time.sleep(seconds)
        return 100 * (browser_cpu_seconds(root) - used) / (time.monotonic() - started)

    page.load()
    page.wait_for_playback()
    shown = share()
    playing = driver.current_window_handle
    driver.switch_to.new_window("tab")
    hidden = share()
    driver.close()
    driver.switch_to.window(playing)
    driver.get("about:blank")
    blank = share()
    print(f"the browser's processor use: {blank:.1f} % of a core with a blank page, "
          f"{shown:.1f} % with the playback in view, {hidden:.1f} % with it hidden")


def run_escapes(page, pages_of_the_whole_figure):
    # A window in which the playback's longer key line wraps the line under the picture: the bar
    # grows as the playback starts, and the picture's place shrinks with no change to the window.
    page.driver.set_window_size(900, 560)
    page.load()
    page.wait_for_playback()
    rows = page.driver.execute_script(
        "return new Set(Array.from(document.querySelectorAll('#line > span'),"
        " e => Array.from(e.getClientRects(), r => Math.round(r.top))).flat()).size")
    check(rows > 1, f"the line under the picture takes {rows} row at 900 x 560: it does not grow")
    check_layout(page)
    # A tall narrow window: the picture takes its width, still 4:3 and whole multiples.
    page.driver.set_window_size(500, 900)
    check_layout(page)
    # The key line is read whole, wrapped where the window is too narrow for it.
    line = page.driver.execute_script(
        "return Array.from(document.getElementById('keys').getClientRects(),"
        " r => [r.left, r.right]).concat([[0, innerWidth]])")
    check(all(0 <= left and right <= line[-1][1] for left, right in line),
          f"the key line goes out of a window {line[-1][1]} px wide: {line[:-1]}")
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
    page.wait_for_script(
        "const n = document.getElementById('notice');"
        " return n.hidden ? '' : document.getElementById('notice-text').textContent",
        lambda text: "cannot load WebAssembly" in text, "opened from a file, the page's notice",
        timeout=10)
    print("opened from a file: the page says that it must be served")


def main():
    args = sys.argv[1:]
    screenshot_path = None
    only = None
    if "--only" in args:
        at = args.index("--only")
        only = args[at + 1].split(",")
        del args[at:at + 2]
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
        os.mkdir(os.path.join(folder, "host"))
        pages, expected_start = capture(tool, os.path.join(folder, "whole"), "--keys", "@playback:esc")
        check(len(set(pages.values())) == 6, "the playback pages are not all different")
        with Site(site) as served:
            driver = open_browser(os.path.join(folder, "profile"))
            try:
                page = Page(driver, served.url)
                runs = {
                    "speed": lambda: run_speed_and_enter(page, pages, expected_start,
                                                         screenshot_path),
                    "screenshots": lambda: run_screenshots(page, pages),
                    "escapes": lambda: run_escapes(page, pages),
                    "enter": lambda: run_enter_while_drawing(page, tool,
                                                             os.path.join(folder, "enter")),
                    "file": lambda: run_from_file(page, site),
                    "touch": lambda: run_touch(page, pages),
                    "drawing": lambda: run_paced_drawing(page, pages, expected_start),
                    "embed": lambda: run_embedded(page, os.path.join(folder, "host")),
                    "offline": lambda: run_offline(page, site, pages,
                                                   os.path.join(folder, "served")),
                    # Only when asked for: it takes a minute of waiting.
                    "hidden": lambda: measure_hidden(page),
                }
                for name, run in runs.items():
                    if (only is None and name != "hidden") or (only and name in only):
                        run()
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
