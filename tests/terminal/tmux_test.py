#!/usr/bin/env python3
"""whorls in a real terminal: tmux on a socket of its own, no DISPLAY, a UTF-8 locale. Each case
starts the program in a pane of a given size, reads the screen with capture-pane and compares it
with the screens of the playback pages that whorls-capture computes for that size, in half blocks
(--terminal-cells) or in braille (--braille-cells), whichever the program is to use there: half
blocks from 320x100 cells, braille below, unless WHORLS_TERMINAL_PICTURE forces one. It checks
that the program runs as one thread, then ends the program its own way (Esc, Enter, SIGTERM, a
crash, a job-control stop and a resize on the way, Ctrl-Z typed as a key) and checks that the
pane's terminal settings are what they were before, the cursor is visible, the alternate
screen left and the pane's title what it was. One case follows the speed in the title; two
watch a paced drawing (WHORLS_DRAWING_SECONDS): the figure seen growing, and Enter cutting it
short.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from playback import FIRST_HOLD_MS  # noqa: E402
from processes import state_of  # noqa: E402
import waiting  # noqa: E402

LIGHT_BLUE, LIGHT_RED = ansi_capture.PALETTE[9], ansi_capture.PALETTE[12]
RESIZED = (80, 24)  # the size the stop-continue-resize case goes to
HALF_BLOCKS, BRAILLE = "halfblocks", "braille"
# CI machines may have no locale set: tmux then writes no UTF-8, and the pictures are all UTF-8.
UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
TITLE = "before whorls"  # the pane's title before the program starts
ENTER_TRIES = 5


def automatic_mode(columns, rows):
    return HALF_BLOCKS if columns >= 320 and rows >= 100 else BRAILLE


def playback_screens(capture, wanted, folder):
    """For each (columns, rows, mode): the screens of playback pages 1 to 6 as the program
    computes them, as half rows of RGB half cells or as braille cells."""
    options = {HALF_BLOCKS: "--terminal-cells", BRAILLE: "--braille-cells"}
    subprocess.run([capture, "--keys", ""] +
                   [arg for columns, rows, mode in sorted(wanted)
                    for arg in (options[mode], "%dx%d" % (columns, rows))] +
                   [folder], check=True, stdin=subprocess.DEVNULL)
    screens = {}
    for columns, rows, mode in wanted:
        if mode == HALF_BLOCKS:
            dump = os.path.join(folder, "cells-%dx%d.txt" % (columns, rows))
            _, _, pages = ansi_capture.read_cell_dump(dump)
            screens[(columns, rows, mode)] = {n: ansi_capture.cell_half_rows(page)
                                              for n, page in pages.items()}
        else:
            dump = os.path.join(folder, "braille-%dx%d.txt" % (columns, rows))
            _, _, pages = ansi_capture.read_braille_dump(dump)
            screens[(columns, rows, mode)] = {n: ansi_capture.dump_braille_screen(page)
                                              for n, page in pages.items()}
    return screens


class Pane:
    def __init__(self, name, whorls, columns, rows, colorterm, picture, extra=None):
        self.dir = tempfile.mkdtemp(prefix="whorls-tmux-%s-" % name)
        # The server's socket lives in the case's folder and goes with it.
        self.socket = os.path.join(self.dir, "tmux")
        self.columns, self.rows = columns, rows
        self.picture = picture  # the value of WHORLS_TERMINAL_PICTURE, None for unset
        config = os.path.join(self.dir, "tmux.conf")
        with open(config, "w") as f:
            # With the titles on, as people who see them have it.
            f.write("set -g status off\nset -g set-titles on\n")
        runner = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pane_runner.py")
        settings = dict(UTF8, COLORTERM=colorterm, WHORLS_TERMINAL_PICTURE=picture,
                        **(extra or {}))
        command = (["env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"] +
                   ["-u" + name for name, value in sorted(settings.items()) if value is None] +
                   ["%s=%s" % (name, value) for name, value in sorted(settings.items())
                    if value is not None] +
                   [sys.executable, runner, self.dir, whorls, "'%s'" % TITLE])
        self.pid = None
        try:
            self.tmux_raw("-f", config, "new-session", "-d", "-s", "t", "-x", str(columns),
                          "-y", str(rows), " ".join(command))
        except BaseException:
            self.close()
            raise

    def tmux_raw(self, *args):
        # Run from inside another tmux too: the test's server is its own either way.
        env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        env.update(UTF8)
        return subprocess.run(["tmux", "-S", self.socket] + list(args), check=True,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env,
                              universal_newlines=True).stdout

    def tmux(self, *args):
        return self.tmux_raw(*args[:1], "-t", "t", *args[1:])

    def flag(self, name):
        return self.tmux("display-message", "-p", "#{%s}" % name).strip()

    def wait_for_title(self, condition, what, timeout=10.0):
        found, title = waiting.first_accepted(lambda: self.flag("pane_title"), condition, timeout)
        if not found:
            raise Failure("the pane's title never %s: it is %r" % (what, title))
        return title

    def file(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read()

    def wait_for_file(self, name, timeout=10.0):
        text = waiting.first_answer(lambda: self.file(name), timeout)
        if text is None:
            raise AssertionError("%s did not appear within %.0f s" % (name, timeout))
        return text

    def start(self):
        self.wait_for_file("before")
        self.pid = int(self.wait_for_file("pid").strip())

    @property
    def mode(self):
        """The picture the program is to show at the pane's size."""
        if self.picture in (HALF_BLOCKS, BRAILLE):
            return self.picture
        return automatic_mode(self.columns, self.rows)

    def screen(self):
        """The screen as the picture's mode reads it: half rows of RGB half cells, or braille
        cells; and the capture's text."""
        text = self.tmux("capture-pane", "-e", "-p", "-N")
        if self.mode == BRAILLE:
            # Every cell tmux reports must be on the program's black, not the default; those it
            # leaves out at a line's end were erased in that black and not written since.
            rows = ansi_capture.parse_capture(text, self.columns, ansi_capture.BLACK)
            return ansi_capture.braille_screen(rows), text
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
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


def settings(text):
    # The size is the pane's, not a setting the program changes.
    return re.sub(r"rows \d+; columns \d+;", "", text)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for_picture(pane, screens, timeout=15.0):
    """Waits until the screen is exactly one of the playback pages, in the mode the program is
    to use at the pane's size: every cell's character and colours. Returns the page's number."""
    expected = screens[(pane.columns, pane.rows, pane.mode)]
    best = [None]

    def shown():
        try:
            screen, text = pane.screen()
        except ValueError as error:  # a capture caught while a frame was half parsed by tmux,
            best[0] = str(error)     # or the other mode's characters
            return None
        for number, want in expected.items():
            if screen == want:
                if pane.mode == HALF_BLOCKS:
                    check(ansi_capture.UPPER_HALF in text, "no upper half block on the screen")
                else:
                    check(not ({ansi_capture.UPPER_HALF, ansi_capture.FULL_BLOCK} & set(text)),
                          "half blocks in the braille picture")
                return number
        wrong = min(sum(a != b for ra, rb in zip(screen, want) for a, b in zip(ra, rb))
                    for want in expected.values())
        best[0] = "%d %s differ from the nearest page" % (
            wrong, "half cells" if pane.mode == HALF_BLOCKS else "cells")
        return None

    number = waiting.first_answer(shown, timeout)
    if number is None:
        raise Failure("the screen never showed a playback page in %s (%s)" % (pane.mode, best[0]))
    return number


def shown_page(pane, expected):
    """The playback page on the screen, or None."""
    try:
        screen, _ = pane.screen()
    except ValueError:  # a capture caught while a frame was half parsed by tmux
        return None
    return next((number for number, want in expected.items() if screen == want), None)


def goes_on(pane, screens, timeout=30.0):
    """Waits until the screen has shown two playback pages after the one it shows first, or the
    program has ended; whether it went on."""
    expected = screens[(pane.columns, pane.rows, pane.mode)]
    last, seen = [None], [0]

    def went_on():
        if pane.file("status") is not None:
            return False
        page = shown_page(pane, expected)
        if page is not None and page != last[0]:
            seen[0] += last[0] is not None
            last[0] = page
            if seen[0] == 2:
                return True
        return None

    answer = waiting.first_answer(went_on, timeout, every=0.02)
    if answer is None:
        raise Failure("the screen did not go on through the playback pages within %.0f s" % timeout)
    return answer


def check_shows_picture(pane, screens):
    page = wait_for_picture(pane, screens)
    threads = os.listdir("/proc/%d/task" % pane.pid)
    check(len(threads) == 1, "the program runs %d threads in a terminal" % len(threads))
    check(pane.flag("alternate_on") == "1", "the picture is not on the alternate screen")
    check(pane.flag("cursor_flag") == "0", "the cursor is visible during the picture")
    screen = pane.screen()[0]
    if pane.mode == HALF_BLOCKS:
        colours = {half for row in screen for half in row}
    else:
        colours = {fg for row in screen for _, fg, _ in row}
    check({LIGHT_BLUE, LIGHT_RED} <= colours, "the figure's colours are missing: %s" % colours)
    return page


def check_restored(pane, status, before, blank):
    # The title is put back last: once tmux has it, it has read the rest of the way out.
    pane.wait_for_title(lambda title: title == TITLE, "went back to %r after the end" % TITLE)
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


def end_with_esc(pane, screens, before):
    pane.tmux("send-keys", "C-c")  # a key like any other: no signal, no end
    check(goes_on(pane, screens), "Ctrl-C ended the program (status %s)" % pane.file("status"))
    check(pane.flag("alternate_on") == "1", "Ctrl-C left the picture")
    press_esc(pane)
    pane.wait_for_file("status")
    check_restored(pane, "0", before, blank=True)


def press_enter(pane, screens):
    # Enter is taken by the poll after a hold; one that comes between that poll and the next
    # hold's first poll is taken there and dropped, as any key is. The picture going on after
    # it says it was: it is pressed again.
    for _ in range(ENTER_TRIES):
        pane.tmux("send-keys", "Enter")
        if not goes_on(pane, screens):
            break
    pane.wait_for_file("status")


def end_with_enter(pane, screens, before):
    press_enter(pane, screens)
    check_restored(pane, "0", before, blank=True)


def end_with_signal(number):
    def end(pane, screens, before):
        os.kill(pane.pid, number)
        pane.wait_for_file("status")
        check_restored(pane, str(128 + number), before, blank=False)

    return end


def stop_continue_resize(pane, screens, before):
    os.kill(pane.pid, signal.SIGTSTP)
    stopped, state = waiting.first_accepted(lambda: state_of(pane.pid),
                                            lambda state: state == "T", 5)
    check(stopped, "SIGTSTP did not stop the program (its state is %s)" % state)
    # The title is put back last: once tmux has it, it has read the rest of the way out.
    pane.wait_for_title(lambda title: title == TITLE, "went back to %r in the stop" % TITLE)
    check(pane.flag("alternate_on") == "0", "stopped with the alternate screen on")
    check(pane.flag("cursor_flag") == "1", "stopped with the cursor hidden")
    stopped = subprocess.run(["stty", "-a", "-F", pane.flag("pane_tty")], check=True,
                             stdout=subprocess.PIPE, universal_newlines=True).stdout
    check(settings(stopped) == settings(before), "stopped without the terminal settings back")
    os.kill(pane.pid, signal.SIGCONT)
    check_shows_picture(pane, screens)
    pane.resize(*RESIZED)
    check_shows_picture(pane, screens)
    press_esc(pane)
    pane.wait_for_file("status")
    check_restored(pane, "0", before, blank=True)


def notice_then_enter(pane, screens, before):
    notice = ("whorls: WHORLS_TERMINAL_PICTURE=%s is none of images, sixel, kitty, braille, "
              "halfblocks; choosing by the terminal" % pane.picture)

    def check_notice(text, where):
        # A line longer than the pane goes on at the start of the next.
        shown = "".join(line.ljust(pane.columns)[:pane.columns] for line in text.split("\n"))
        check(shown.strip() == notice, "the console shows %r %s, not the notice %r" % (
            text, where, notice))

    # The notice is on the console's screen, under the picture's alternate screen...
    check_notice(pane.tmux("capture-pane", "-a", "-p"), "under the picture")
    press_enter(pane, screens)
    check_restored(pane, "0", before, blank=False)
    # ... and still there once the picture has gone, where the user can read it.
    check_notice(pane.tmux("capture-pane", "-p"), "after the end")


def ctrl_z_is_a_key(pane, screens, before):
    pane.tmux("send-keys", "C-z")
    check(goes_on(pane, screens), "Ctrl-Z ended the program")
    check(state_of(pane.pid) != "T", "Ctrl-Z stopped the program")
    check(pane.flag("alternate_on") == "1", "Ctrl-Z left the picture")
    # Keys typed during a hold go to the poll after it, the one that acts on Enter. Ctrl-Z
    # takes that poll as a key of its own, and the Enter right behind it reaches the next
    # hold's first poll, which passes over it.
    pane.tmux("send-keys", "C-z", "Enter")
    check(goes_on(pane, screens), "the Enter behind a Ctrl-Z ended the program: the "
          "Ctrl-Z did not take a poll as a key")
    check(state_of(pane.pid) != "T", "Ctrl-Z stopped the program")
    check_shows_picture(pane, screens)
    pane.tmux("send-keys", "Escape", "Escape")
    pane.wait_for_file("status")
    check_restored(pane, "0", before, blank=True)


def speed_in_the_title(pane, screens, before):
    def speed(title):
        found = re.fullmatch(r"whorls — frame (\d+) ms — .*", title)
        return int(found.group(1)) if found else None

    pane.wait_for_title(lambda title: speed(title) == FIRST_HOLD_MS,
                        "named the first frames' length")
    # The first arrow is taken by the poll after the hold, which acts on Enter only.
    pane.tmux("send-keys", "Right", "Right")
    pane.wait_for_title(lambda title: (speed(title) or FIRST_HOLD_MS) < FIRST_HOLD_MS,
                        "named a shorter frame after two right arrows")
    end_with_enter(pane, screens, before)


def lit_dots(screen):
    """How many braille dots of the figure's colours a braille screen shows."""
    return sum(bin(ord(char) - 0x2800).count("1") for row in screen for char, fg, _ in row
               if fg in (LIGHT_BLUE, LIGHT_RED))


def drawing(title):
    return title.startswith("whorls — drawing")


def paced_drawing_grows(pane, screens, before):
    """WHORLS_DRAWING_SECONDS=6: the screen shows the figure growing, none of its pictures a
    playback page, for about the time asked, then the playback."""
    pane.wait_for_title(drawing, "said that the figure is drawn")
    started = time.monotonic()
    pages = list(screens[(pane.columns, pane.rows, pane.mode)].values())
    counts = []

    def drawn():
        if not drawing(pane.flag("pane_title")):
            return True
        try:
            screen = pane.screen()[0]
        except ValueError:  # a capture caught while tmux had a frame half parsed
            return None
        if not drawing(pane.flag("pane_title")):
            return True  # the playback may have begun since the capture
        check(screen not in pages, "a playback page on the screen while the title says drawing")
        counts.append(lit_dots(screen))
        return None

    check(waiting.first_answer(drawn, 120, every=0.2),
          "the title still says drawing after 120 s of a 6 s drawing: lit dots %s" % counts)
    took = time.monotonic() - started
    # Each batch goes to one of six pages, so the count grows only on the whole.
    third = len(counts) // 3
    check(third > 0 and max(counts[:third]) < min(counts[-third:]) and len(set(counts)) >= 4,
          "the figure was not seen growing: lit dots %s" % counts)
    check(took >= 5, "the drawing took %.1f s, not about 6" % took)
    check_shows_picture(pane, screens)
    end_with_enter(pane, screens, before)


def paced_drawing_enter(pane, screens, before):
    """WHORLS_DRAWING_SECONDS=600: Enter during the drawing starts the playback at once."""
    pane.wait_for_title(drawing, "said that the figure is drawn")
    pane.tmux("send-keys", "Enter")
    pane.wait_for_title(lambda title: title.startswith("whorls — frame "),
                        "named the speed after an Enter in a 600 s drawing")
    end_with_enter(pane, screens, before)


# The cases that watch the drawing, from the program's start.
DRAWING_CASES = {paced_drawing_grows, paced_drawing_enter}
SETTINGS = {
    "paced-drawing": {"WHORLS_DRAWING_SECONDS": "6"},
    "paced-drawing-enter": {"WHORLS_DRAWING_SECONDS": "600"},
}

CASES = [
    # name, columns, rows, COLORTERM, WHORLS_TERMINAL_PICTURE, ending
    ("esc-exact", 330, 100, "truecolor", None, end_with_esc),
    ("enter-tall", 330, 130, "truecolor", None, end_with_enter),
    ("term-small-16-colours", 80, 24, None, None, end_with_signal(signal.SIGTERM)),
    ("braille-small", 80, 24, "truecolor", None, end_with_enter),
    ("half-blocks-forced-small", 80, 24, "truecolor", HALF_BLOCKS, end_with_enter),
    ("braille-forced-large", 330, 110, "truecolor", BRAILLE, end_with_esc),
    ("unknown-picture-mode", 80, 24, "truecolor", "sixels", notice_then_enter),
    ("crash", 200, 60, "24bit", None, end_with_signal(signal.SIGSEGV)),
    ("stop-continue-resize", 330, 100, "truecolor", None, stop_continue_resize),
    ("ctrl-z-is-a-key", 120, 40, "truecolor", None, ctrl_z_is_a_key),
    ("speed-in-the-title", 80, 24, "truecolor", None, speed_in_the_title),
    # The smallest and largest panes of SSH-like sizes; a hang-up as when the terminal closes.
    ("tiny", 20, 10, "truecolor", None, end_with_esc),
    ("huge-hang-up", 400, 120, "truecolor", None, end_with_signal(signal.SIGHUP)),
    ("paced-drawing", 80, 24, "truecolor", None, paced_drawing_grows),
    ("paced-drawing-enter", 80, 24, "truecolor", None, paced_drawing_enter),
]


def wanted_screens():
    """Every (columns, rows, mode) a case is to show."""
    wanted = set()
    for _, columns, rows, _, picture, ending in CASES:
        sizes = [(columns, rows)] + ([RESIZED] if ending is stop_continue_resize else [])
        for size in sizes:
            forced = picture if picture in (HALF_BLOCKS, BRAILLE) else None
            wanted.add(size + (forced or automatic_mode(*size),))
    return wanted


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    whorls, capture = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    if shutil.which("tmux") is None:
        sys.stderr.write("tmux is not installed (scripts/setup.sh installs it)\n")
        return 1
    with tempfile.TemporaryDirectory(prefix="whorls-tmux-cells-") as folder:
        screens = playback_screens(capture, wanted_screens(), folder)

    failures = 0
    for name, columns, rows, colorterm, picture, ending in CASES:
        pane = Pane(name, whorls, columns, rows, colorterm, picture, SETTINGS.get(name))
        try:
            pane.start()
            before = pane.file("before")
            if ending in DRAWING_CASES:
                ending(pane, screens, before)
                print("ok   %s" % name)
                continue
            page = check_shows_picture(pane, screens)
            ending(pane, screens, before)
            print("ok   %s (showed page %d)" % (name, page))
        except (Failure, AssertionError) as error:
            failures += 1
            print("FAIL %s: %s" % (name, error))
        finally:
            pane.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
