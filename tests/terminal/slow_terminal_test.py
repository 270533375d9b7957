#!/usr/bin/env python3
"""whorls on a terminal that reads slowly: a pseudo-terminal of 120 x 40 (its keyboard too, no
DISPLAY) whose reader takes about 2 KB a second, then everything as fast as it can, then slowly
again until Enter is typed. The program runs under strace, whose record of its waits tells where
each hold starts and ends. Checks that

  (a) the holds keep their length while the terminal lags behind: the output is non-blocking,
      no hold ends before its time, and no wait in a hold asks for more than the rest of it,
  (b) Enter, typed while the terminal refuses the program's output, still ends the program
      after the current hold (no other hold begins), with status 0, the terminal's settings as
      they were, the alternate screen left, the cursor shown and the title put back,
  (c) once the terminal reads fast again, what it shows after each frame is exactly the
      playback page of the hold under way (as whorls-capture --terminal-cells computes it),
      and it keeps changing, and the title named the frames' length.

Nothing here depends on how fast the machine is: the checks read the program's own record of
what it did, and every wait ends on something the program does.

usage: slow_terminal_test.py WHORLS WHORLS_CAPTURE
Exit status 77: strace cannot trace here (no ptrace), so there is nothing to measure with.
"""

import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ansi_capture  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from playback import FIRST_HOLD_MS  # noqa: E402

COLUMNS, ROWS = 120, 40
HOLD = FIRST_HOLD_MS / 1000  # the playback's hold at its starting speed, in seconds
SLOW_BYTES, SLOW_PERIOD = 20, 0.01  # 2 KB a second
SLOW_SECONDS, FAST_SECONDS, SLOW_AGAIN_SECONDS = 5.0, 2.5, 1.5  # from the playback's start
SETTLE = 1.0  # into the playback: the terminal's queue has filled by then
CATCH_UP = 0.5  # into the fast phase: what the terminal had queued has been read by then
ENTER_TRIES = 5  # an Enter between the two polls that part two holds is dropped (see below)
TITLE = "before whorls"  # the terminal's title when the program starts
SKIP = 77


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def expected_pages(capture, folder):
    subprocess.run([capture, "--keys", "@playback:esc", "--terminal-cells",
                    "%dx%d" % (COLUMNS, ROWS), folder], check=True, stdin=subprocess.DEVNULL)
    _, _, pages = ansi_capture.read_cell_dump(
        os.path.join(folder, "cells-%dx%d.txt" % (COLUMNS, ROWS)))
    return {number: ansi_capture.cell_half_rows(page) for number, page in pages.items()}


class Run:
    """whorls under strace on a pseudo-terminal, and everything read from it, with the time."""

    def __init__(self, whorls, trace):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.settings = termios.tcgetattr(self.slave)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LC_ALL", "LC_CTYPE", "TMUX", "STY")}
        # The half blocks, whose frames are the larger, at a size that would get braille.
        env.update(TERM="xterm-256color", COLORTERM="truecolor", LANG="C.UTF-8",
                   WHORLS_TERMINAL_PICTURE="halfblocks")
        # The leak checker cannot run under ptrace; in a sanitizer build it would fail the end.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        command = [shutil.which("strace"), "-f", "-ttt", "-T", "-s", "4", "-o", trace,
                   "-e", "trace=poll,write,pipe2,fcntl", whorls]
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                os.closerange(3, 1024)
                os.execve(command[0], command, env)
            finally:
                os._exit(127)
        os.set_blocking(self.master, False)
        self.chunks = []  # (time, bytes)
        self.status = None
        self.exited_at = None

    def _read(self, most):
        try:
            data = os.read(self.master, most)
        except (BlockingIOError, OSError):
            return
        if data:
            self.chunks.append((time.time(), data))

    def _reap(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status, self.exited_at = status, time.time()
        return self.status is not None

    def read(self, seconds, slow):
        """Reads for `seconds`, slowly or as fast as it can; stops early if the program ends."""
        end = time.time() + seconds
        while time.time() < end and not self._reap():
            if slow:
                time.sleep(SLOW_PERIOD)
                self._read(SLOW_BYTES)
            else:
                select.select([self.master], [], [], 0.01)
                self._read(1 << 16)

    def read_until(self, condition, seconds):
        """Reads slowly until condition() holds, for at most `seconds`; whether it held."""
        end = time.time() + seconds
        while time.time() < end and not self._reap():
            self.read(SLOW_PERIOD, slow=True)
            if condition():
                return True
        return False

    def type(self, data):
        os.write(self.master, data)
        return time.time()

    def read_rest(self):
        while True:
            before = len(self.chunks)
            self._read(1 << 16)
            if len(self.chunks) == before:
                return

    def close(self):
        if self.status is None:
            try:
                os.killpg(self.pid, signal.SIGKILL)  # strace and whorls: one process group
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.slave)


class LiveTrace:
    """What strace has written of the program's calls so far, followed as it grows."""

    def __init__(self, path):
        self.path = path
        self._offset, self._partial = 0, b""
        self._wake = None  # the read end of the program's wake-up pipe
        self.playback = False  # whether a hold has begun
        self.refused = False  # whether the program's last write to the terminal was refused
        self.hold_starts = []  # as find_holds tells them
        self._looks = 0

    def update(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:
            return
        self._offset += len(data)
        *lines, self._partial = (self._partial + data).split(b"\n")
        for line in lines:
            line = line.decode(errors="replace")
            # The wake-up pipe is the non-blocking one (a sanitizer's runtime makes pipes too).
            pipe = re.search(r" pipe2\(\[(\d+), \d+\], [^)]*O_NONBLOCK", line)
            if pipe:
                self._wake = pipe.group(1)
            elif LOOK in line:
                self._looks += 1
            elif " poll(" in line and self._wake and "{fd=%s, events=POLLIN}" % self._wake in line:
                self.playback = True
                if self._looks >= 3:
                    self.hold_starts.append(float(line.split()[1]))
                self._looks = 0
            elif " write(1, " in line:
                self.refused = "EAGAIN" in line

    def playing(self):
        self.update()
        return self.playback

    def behind(self):
        self.update()
        return self.refused

    def holds_begun_since(self, when):
        self.update()
        return sum(1 for start in self.hold_starts if start > when)


LOOK = "poll([{fd=0, events=POLLIN}], 1, 0)"  # a look at the keyboard, without waiting
_LINE = re.compile(r"(\d+)\s+(\d+\.\d+)\s+(\w+)\((.*)\)\s+=\s+(.*?)\s+<[\d.]+>$")


def read_trace(path):
    """The program's polls and writes: (time, name, arguments, result), and its process ids."""
    calls, pids = [], set()
    with open(path) as f:
        for line in f:
            match = _LINE.match(line.strip())
            if match:
                pids.add(match.group(1))
                calls.append((float(match.group(2)), match.group(3), match.group(4),
                              match.group(5)))
    return calls, pids


def find_holds(calls):
    """The holds as (start, end, lagging, waits): the program's waits all watch its wake-up pipe,
    and a look at the keyboard (a poll of descriptor 0 alone, without waiting) comes before each
    wait and after the last. Between two holds come the two key polls, so three or more looks in
    a row mark the way from one hold to the next: the first of them is the end of a hold, the
    last the start of the next. The hold's deadline is set between the last two, by the
    program's clock: `start` is the one before it (`begun` the one after), and the hold cannot
    end before start + HOLD. `lagging` says whether the program waited on the terminal to take
    output in that hold; `waits` are its waits as (time, milliseconds asked)."""
    wake = next(re.match(r"\[(\d+),", args).group(1) for _, name, args, _ in calls
                if name == "pipe2")
    events = []  # ("look" | "wait", time, watches output, milliseconds asked)
    for when, name, args, _ in calls:
        if name != "poll":
            continue
        if "poll(%s)" % args == LOOK:
            events.append(("look", when, False, 0))
        elif "{fd=%s, events=POLLIN}" % wake in args:
            events.append(("wait", when, "events=POLLOUT" in args, int(args.rsplit(",", 1)[1])))
    holds, run, start, lagging, waits = [], [], None, False, []
    for kind, when, output, asked in events + [("wait", float("inf"), False, 0)]:
        if kind == "look":
            run.append(when)
            continue
        if len(run) >= 3:
            if start is not None:
                holds.append((start, run[0], lagging, waits))
            start, lagging, waits = run[-2], False, []
        run = []
        lagging = lagging or output
        waits.append((when, asked))
    return holds


def check_holds(holds, calls, since, until):
    measured = [hold for hold in holds if since <= hold[0] < until]
    check(len(measured) >= 5, "only %d holds found in %.1f s of the slow terminal" %
          (len(measured), until - since))
    check(any(name == "fcntl" and args.startswith("1, F_SETFL,") and "O_NONBLOCK" in args
              for when, name, args, _ in calls if when < since),
          "the output was not made non-blocking before the playback")
    lengths = ", ".join("%.1f" % (1000 * (end - start)) for start, end, _, _ in measured)
    for start, end, _, waits in measured:
        check(end - start >= HOLD, "a hold of %.1f ms, shorter than %.0f ms: %s" %
              (1000 * (end - start), 1000 * HOLD, lengths))
        # Each wait asks for no more than the hold's rest by the program's clock, which set the
        # deadline before the first wait and read the time again after each wait.
        first = waits[0][0]
        check(waits[0][1] <= FIRST_HOLD_MS,
              "a hold's first wait asked for %d ms, more than the hold" % waits[0][1])
        for (before, _), (when, asked) in zip(waits, waits[1:]):
            check(0 <= asked and before + asked / 1000 <= first + HOLD + 0.001,
                  "a wait of %d ms at %.1f ms into a hold goes past its end" %
                  (asked, 1000 * (when - first)))
    refused = [when for when, name, args, result in calls
               if name == "write" and args.startswith("1,") and "EAGAIN" in result
               and since <= when <= until]
    check(refused, "the terminal never refused output: it was not slow")
    lagging = sum(1 for _, _, behind, _ in measured if behind)
    check(lagging >= 0.75 * len(measured),
          "only %d of %d holds waited on the terminal: it was not behind" %
          (lagging, len(measured)))
    shortest = min(end - start for start, end, _, _ in measured)
    longest = max(end - start for start, end, _, _ in measured)
    return "%d holds of %.1f to %.1f ms, %d of them behind the terminal" % (
        len(measured), 1000 * shortest, 1000 * longest, lagging)


def check_frames(run, pages, holds, since, until):
    """Feeds everything the terminal got into a terminal of our own; after each frame that
    completes in [since, until], the screen must be the playback page of the hold under way."""
    terminal = ansi_capture.Terminal(COLUMNS, ROWS, title=TITLE)
    seen = []  # (time, page)
    for when, data in run.chunks:
        terminal.feed(data)
        if not since <= when <= until or b"\x1b[?2026l" not in data:
            continue
        if not terminal.alternate_on or terminal.synchronized:
            continue
        screen = ansi_capture.half_rows(terminal.screen)
        page = next((n for n, want in pages.items() if screen == want), None)
        check(page is not None,
              "after a frame at %.3f the terminal shows no playback page" % (when - since))
        seen.append((when, page))
    check(len({page for _, page in seen}) >= 2,
          "the picture did not change once the terminal read fast: %s" % seen)
    # A page goes on screen just after a hold ends, and stays there through the next hold: the
    # frame under way is counted by the holds ended before the frame arrived.
    ends = [end for _, end, _, _ in holds]
    offsets = set()
    for when, page in seen:
        offsets.add((page - sum(1 for end in ends if end <= when)) % 6)
    check(len(offsets) == 1,
          "the pages shown are not those of the holds they arrived in: %s" %
          [(round(when - since, 3), page) for when, page in seen])
    return terminal, "%d frames, pages %s" % (len(seen), "".join(str(p) for _, p in seen))


def check_end(run, terminal, entered, settings, holds):
    check(run.status is not None, "Enter did not end the program")
    check(os.WIFEXITED(run.status) and os.WEXITSTATUS(run.status) == 0,
          "the program did not end with status 0 (wait status %#x)" % run.status)
    begun = [start for start, _, _, _ in holds if start > entered]
    check(not begun, "a hold began after the Enter that ended the program")
    check(settings == run.settings, "the terminal's settings differ after the end")
    check(any(re.search(r"\bframe %d ms\b" % FIRST_HOLD_MS, title) for title in terminal.titles),
          "the title never named the frames' length: %s" % terminal.titles)
    check(terminal.title == TITLE and not terminal.title_stack,
          "the title is %r after the end, not %r" % (terminal.title, TITLE))
    check(not terminal.alternate_on, "the alternate screen was not left")
    check(terminal.cursor_visible, "the cursor was left hidden")
    check(terminal.autowrap, "autowrap was left off")
    check(all(cell.char == " " for row in terminal.screen for cell in row),
          "the console screen is not blank at the end")
    return "ended after the hold Enter came in"


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    whorls, capture = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    if shutil.which("strace") is None:
        sys.stderr.write("strace is not installed (scripts/setup.sh installs it)\n")
        return 1
    probe = subprocess.run(["strace", "-o", os.devnull, "true"], stderr=subprocess.PIPE,
                           universal_newlines=True)
    if probe.returncode != 0:
        print("skipped: strace cannot trace here: %s" % probe.stderr.strip())
        return SKIP

    with tempfile.TemporaryDirectory(prefix="whorls-slow-terminal-") as folder:
        pages = expected_pages(capture, os.path.join(folder, "cells"))
        trace = os.path.join(folder, "trace.txt")
        run = Run(whorls, trace)
        live = LiveTrace(trace)
        try:
            # The figure is drawn first, in a time that depends on the machine's load.
            playing = run.read_until(live.playing, 60.0)
            check(run.status is None, "the program ended before Enter (wait status %#x): %r" %
                  (run.status or 0, b"".join(data for _, data in run.chunks)[:300]))
            check(playing, "the playback did not begin within a minute")
            slow_start = time.time()
            run.read(SLOW_SECONDS, slow=True)
            fast_start = time.time()
            run.read(FAST_SECONDS, slow=False)
            fast_end = time.time()
            run.read(SLOW_AGAIN_SECONDS, slow=True)
            # Enter goes in while the terminal refuses output, so that the way back has to get
            # past a full queue.
            behind = run.read_until(live.behind, 3.0)
            check(run.status is None, "the program ended before Enter (wait status %#x)" %
                  (run.status or 0))
            # Enter ends the program at the poll after the hold it comes in; between that poll
            # and the next hold's first poll, which takes it and drops it, it is lost as any key
            # is there. Two holds begun after it without an end say it was: it is typed again.
            for enters in range(1, ENTER_TRIES + 1):
                entered = run.type(b"\r")
                if not run.read_until(lambda: live.holds_begun_since(entered) >= 2, 60.0):
                    break  # ended, or stuck: check_end says which
            run.read_rest()
            after = termios.tcgetattr(run.slave)
        finally:
            run.close()  # the trace is complete once strace has gone

        calls, pids = read_trace(trace)
        check(len(pids) == 1, "more than one thread made system calls: %s" % sorted(pids))
        holds = find_holds(calls)
        report = [check_holds(holds, calls, slow_start + SETTLE, fast_start)]
        terminal, frames = check_frames(run, pages, holds, fast_start + CATCH_UP, fast_end)
        report.append(frames)

        check(behind, "the terminal never refused output again before Enter")
        report.append(check_end(run, terminal, entered, after, find_holds(calls)))
        report.append("%d Enter typed" % enters)
    print("ok   " + "; ".join(report))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Failure as error:
        print("FAIL %s" % error)
        sys.exit(1)
