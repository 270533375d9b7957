#!/usr/bin/env python3
"""whorls in a real terminal: tmux on a socket of its own, no DISPLAY. Each case starts the
program in a pane of a given size, reads the screen with capture-pane and compares the picture
with the playback pages that whorls-capture writes, then ends the program its own way (Esc,
Enter, SIGTERM, a crash, a job-control stop and a resize on the way) and checks that the pane's
terminal settings are what they were before, the cursor is visible and the alternate screen left.

usage: tmux_test.py WHORLS WHORLS_CAPTURE
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ansi_capture  # noqa: E402

BLACK = (0, 0, 0)
LIGHT_BLUE, LIGHT_RED = ansi_capture.PALETTE[9], ansi_capture.PALETTE[12]


def layout(columns, rows):
    """Where the picture should be: (left, top, width, half rows)."""
    if columns >= 320 and rows >= 100:
        width, half = 320, min(2 * rows, 240)
    else:
        width = min(columns, 320, 8 * rows // 3)
        half = max(1, min((3 * width + 2) // 4, 2 * rows))
    return (columns - width) // 2, (rows - (half + 1) // 2) // 2, width, half


def expected_screen(page, columns, rows):
    """The whole screen as half cells: black, and the page in its place. Each half cell shows
    the highest colour index of the pixels it stands for; taller pictures repeat page rows."""
    left, top, width, half = layout(columns, rows)
    screen = [[BLACK] * columns for _ in range(2 * rows)]
    for j in range(half):
        first = j * 200 // half
        last = first + 1 if half > 200 else (j + 1) * 200 // half
        for i in range(width):
            x0, x1 = i * 320 // width, (i + 1) * 320 // width
            index = max(page[y][x] for y in range(first, last) for x in range(x0, x1))
            screen[2 * top + j][left + i] = ansi_capture.PALETTE[index]
    return screen


class Pane:
    def __init__(self, name, whorls, columns, rows, colorterm):
        self.dir = tempfile.mkdtemp(prefix="whorls-tmux-%s-" % name)
        self.socket = "whorls-test-%d-%s" % (os.getpid(), name)
        self.columns, self.rows = columns, rows
        config = os.path.join(self.dir, "tmux.conf")
        with open(config, "w") as f:
            f.write("set -g status off\n")
        runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pane_runner.py")
        colour = ["COLORTERM=" + colorterm] if colorterm else ["-u", "COLORTERM"]
        command = (["env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"] + colour +
                   [sys.executable, runner, self.dir, whorls])
        self.tmux_raw("-f", config, "new-session", "-d", "-s", "t", "-x", str(columns), "-y",
                      str(rows), " ".join(command))
        self.pid = None

    def tmux_raw(self, *args):
        # Run from inside another tmux too: the test's server is its own either way.
        env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=True,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env,
                              universal_newlines=True).stdout

    def tmux(self, *args):
        return self.tmux_raw(*args[:1], "-t", "t", *args[1:])

    def flag(self, name):
        return self.tmux("display-message", "-p", "#{%s}" % name).strip()

    def file(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read()

    def wait_for_file(self, name, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.file(name)
            if text is not None:
                return text
            time.sleep(0.05)
        raise AssertionError("%s did not appear within %.0f s" % (name, timeout))

    def start(self):
        self.wait_for_file("before")
        self.pid = int(self.wait_for_file("pid").strip())

    def screen(self):
        text = self.tmux("capture-pane", "-e", "-p", "-N")
        rows = ansi_capture.parse_capture(text, self.columns)
        return ansi_capture.half_rows(rows), text

    def resize(self, columns, rows):
        self.tmux("resize-window", "-x", str(columns), "-y", str(rows))
        self.columns, self.rows = columns, rows

    def close(self):
        if self.pid is not None and self.file("status") is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


def settings(text):
    # The size is the pane's, not a setting the program changes.
    return re.sub(r"rows \d+; columns \d+;", "", text)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for_picture(pane, pages, timeout=15.0):
    """Waits until the screen is exactly one of the playback pages; returns its number."""
    expected = [expected_screen(page, pane.columns, pane.rows) for page in pages]
    deadline = time.monotonic() + timeout
    best = None
    while time.monotonic() < deadline:
        try:
            screen, text = pane.screen()
        except ValueError as error:  # a capture caught while a frame was half parsed by tmux
            best = str(error)
            time.sleep(0.05)
            continue
        for number, want in enumerate(expected, start=1):
            if screen == want:
                check(ansi_capture.UPPER_HALF in text, "no upper half block on the screen")
                return number
        wrong = min(sum(a != b for ra, rb in zip(screen, want) for a, b in zip(ra, rb))
                    for want in expected)
        best = "%d half cells differ from the nearest page" % wrong
        time.sleep(0.05)
    raise Failure("the screen never showed a playback page (%s)" % best)


def check_shows_picture(pane, pages):
    page = wait_for_picture(pane, pages)
    check(pane.flag("alternate_on") == "1", "the picture is not on the alternate screen")
    check(pane.flag("cursor_flag") == "0", "the cursor is visible during the picture")
    colours = {half for row in pane.screen()[0] for half in row}
    check({LIGHT_BLUE, LIGHT_RED} <= colours, "the figure's colours are missing: %s" % colours)
    return page


def check_restored(pane, status, before, blank):
    check(pane.flag("alternate_on") == "0", "the alternate screen was not left")
    check(pane.flag("cursor_flag") == "1", "the cursor was left hidden")
    after = pane.wait_for_file("after")
    check(settings(after) == settings(before),
          "stty -a differs after the end:\n%s\n---\n%s" % (before, after))
    check(status == pane.file("status").strip(),
          "exit status %s, expected %s" % (pane.file("status").strip(), status))
    if blank:
        text = pane.tmux("capture-pane", "-p")
        check(text.strip() == "", "the console screen is not blank: %r" % text[:200])


def press_esc(pane):
    # A key pressed during a hold is taken by the poll after it, which acts on Enter only; the
    # next frame's first poll takes the next key and acts on Esc. Two Esc come through at once
    # (the last one waits out the escape timeout), so three presses reach that poll.
    pane.tmux("send-keys", "Escape", "Escape", "Escape")


def end_with_esc(pane, pages, before):
    pane.tmux("send-keys", "C-c")  # a key like any other: no signal, no end
    time.sleep(0.5)
    check(pane.file("status") is None, "Ctrl-C ended the program")
    check(pane.flag("alternate_on") == "1", "Ctrl-C left the picture")
    press_esc(pane)
    pane.wait_for_file("status")
    check_restored(pane, "0", before, blank=True)


def end_with_enter(pane, pages, before):
    pane.tmux("send-keys", "Enter")
    pane.wait_for_file("status")
    check_restored(pane, "0", before, blank=True)


def end_with_signal(number):
    def end(pane, pages, before):
        os.kill(pane.pid, number)
        pane.wait_for_file("status")
        check_restored(pane, str(128 + number), before, blank=False)

    return end


def stop_continue_resize(pane, pages, before):
    os.kill(pane.pid, signal.SIGTSTP)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        with open("/proc/%d/stat" % pane.pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                break
        time.sleep(0.05)
    else:
        raise Failure("SIGTSTP did not stop the program")
    check(pane.flag("alternate_on") == "0", "stopped with the alternate screen on")
    check(pane.flag("cursor_flag") == "1", "stopped with the cursor hidden")
    stopped = subprocess.run(["stty", "-a", "-F", pane.flag("pane_tty")], check=True,
                             stdout=subprocess.PIPE, universal_newlines=True).stdout
    check(settings(stopped) == settings(before), "stopped without the terminal settings back")
    os.kill(pane.pid, signal.SIGCONT)
    check_shows_picture(pane, pages)
    pane.resize(80, 24)
    check_shows_picture(pane, pages)
    press_esc(pane)
    pane.wait_for_file("status")
    check_restored(pane, "0", before, blank=True)


CASES = [
    # name, columns, rows, COLORTERM, ending
    ("esc-exact", 330, 100, "truecolor", end_with_esc),
    ("enter-tall", 330, 130, "truecolor", end_with_enter),
    ("term-small-16-colours", 80, 24, None, end_with_signal(signal.SIGTERM)),
    ("crash", 200, 60, "24bit", end_with_signal(signal.SIGSEGV)),
    ("stop-continue-resize", 330, 100, "truecolor", stop_continue_resize),
]


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    whorls, capture = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    if shutil.which("tmux") is None:
        sys.stderr.write("tmux is not installed (scripts/setup.sh installs it)\n")
        return 1
    pages_dir = tempfile.mkdtemp(prefix="whorls-tmux-pages-")
    try:
        subprocess.run([capture, "--keys", "", pages_dir], check=True, stdin=subprocess.DEVNULL)
        pages = [ansi_capture.png_files.read_palette_png(os.path.join(pages_dir, "page%d.png" % n))
                 for n in range(1, 7)]
    finally:
        shutil.rmtree(pages_dir, ignore_errors=True)

    failures = 0
    for name, columns, rows, colorterm, ending in CASES:
        pane = Pane(name, whorls, columns, rows, colorterm)
        try:
            pane.start()
            before = pane.file("before")
            page = check_shows_picture(pane, pages)
            ending(pane, pages, before)
            print("ok   %s (showed page %d)" % (name, page))
        except (Failure, AssertionError) as error:
            failures += 1
            print("FAIL %s: %s" % (name, error))
        finally:
            pane.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
