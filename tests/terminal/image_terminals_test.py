#!/usr/bin/env python3
"""whorls in terminals that show pictures: xterm as a VT340 (sixel) and kitty (its graphics
protocol), each on a virtual X server of the test's own.

    image_terminals_test.py WHORLS WHORLS_CAPTURE [CASE...]

Each case starts the terminal at a given size running WHORLS (any program: the one under test)
through a wrapper shell that records `stty -g` before and after it and its exit status. From
screenshots of the whole screen it finds the terminal (black, as the program paints it, on the
terminal's white background), derives the cell size, works out where the picture must be and
at which scale, and requires that the terminal shows, pixel for pixel, one of the playback pages
that WHORLS_CAPTURE computes (exactly in kitty; within 1 per channel in xterm, whose sixel
colours are whole percents) and black everywhere else, until two different pages have been
seen, while the window's title names the speed. Then two quick Esc presses must end the program
with status 0, the terminal settings as they were and the window's title back to the one the
wrapper set before the program.

On a failure the last screenshot is kept as a PNG, whose path is printed.

Exit status 0: passed; 1: failed; 77: Xvfb, xwd, xdotool, xterm or kitty missing (skipped).
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_files  # noqa: E402
from pc_palette import PALETTE  # noqa: E402
import waiting  # noqa: E402

SKIPPED = 77
PAGE_WIDTH, PAGE_HEIGHT = 320, 200
PICTURE_HEIGHT = 240  # the page is shown at 4:3, its 200 rows stretched over 240
PLAYBACK_PAGES = range(1, 7)
SCREEN = "1600x1200x24"


class Failure(Exception):
    def __init__(self, message, screenshot=None):
        super().__init__(message)
        self.screenshot = screenshot


def check(condition, message):
    if not condition:
        raise Failure(message)


CHANNEL_LEVELS = sorted({level for rgb in PALETTE for level in rgb})


# --- the expected pages --------------------------------------------------------------------

def read_pgm(path):
    """A binary PGM of the capture tool: rows of colour indices."""
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    check(fields[0] == b"P5", f"{path} is not a binary PGM")
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    check((width, height) == (PAGE_WIDTH, PAGE_HEIGHT) and len(pixels) == width * height,
          f"{path} is not a {PAGE_WIDTH} x {PAGE_HEIGHT} page")
    return [pixels[y * width:(y + 1) * width] for y in range(height)]


def playback_pages(capture, folder):
    out = os.path.join(folder, "pages")
    subprocess.run([capture, "--keys", "", "--pgm-pages", out], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return {n: read_pgm(os.path.join(out, f"page{n}.pgm")) for n in PLAYBACK_PAGES}


# --- screenshots ---------------------------------------------------------------------------

class Screenshot:
    """An xwd dump of the root window: ZPixmap, TrueColor or DirectColor, a byte per channel.
    Rows come out as RGB bytes, so that whole rows compare at once."""

    def __init__(self, data):
        (header_size, _, pixmap_format, _, self.width, self.height, _, byte_order, _, _, _,
         bits_per_pixel, self.bytes_per_line, visual_class, red_mask, green_mask, blue_mask, _,
         _, ncolours, *_) = struct.unpack(">25I", data[:100])
        # Once a client uses another visual (kitty does), xwd of the root reads the screen
        # across visuals and packs 3 bytes a pixel into lines still as long as for 4.
        self.stride = bits_per_pixel // 8
        check(pixmap_format == 2 and bits_per_pixel in (24, 32) and visual_class in (4, 5),
              f"unexpected xwd dump: format {pixmap_format}, {bits_per_pixel} bits per pixel, "
              f"visual class {visual_class}")
        self.offsets = []
        for mask in (red_mask, green_mask, blue_mask):
            shift = (mask & -mask).bit_length() - 1
            check(mask >> shift == 0xFF and shift % 8 == 0, f"channel mask {mask:#x}")
            self.offsets.append(shift // 8 if byte_order == 0 else self.stride - 1 - shift // 8)
        colours = data[header_size:header_size + 12 * ncolours]
        # DirectColor looks every channel up in the colour map (in Xvfb: the identity).
        self.ramps = None
        if visual_class == 5 and ncolours:
            ramps = [bytearray(range(256)) for _ in range(3)]
            for i in range(ncolours):
                value, *levels = struct.unpack(">IHHH", colours[12 * i:12 * i + 10])
                for ramp, mask, level in zip(ramps, (red_mask, green_mask, blue_mask), levels):
                    shift = (mask & -mask).bit_length() - 1
                    ramp[(value & mask) >> shift] = level >> 8
            self.ramps = [bytes(ramp) for ramp in ramps]
        self.pixels = data[header_size + 12 * ncolours:]
        check(len(self.pixels) >= self.bytes_per_line * self.height, "xwd dump cut short")
        self._rows = {}

    def row(self, y):
        """Row y as RGB bytes, all of its width."""
        if y not in self._rows:
            at = y * self.bytes_per_line
            raw = self.pixels[at:at + self.stride * self.width]
            rgb = bytearray(3 * self.width)
            for channel, offset in enumerate(self.offsets):
                values = raw[offset::self.stride]
                rgb[channel::3] = values.translate(self.ramps[channel]) if self.ramps else values
            self._rows[y] = bytes(rgb)
        return self._rows[y]

    def rgb(self, x, y):
        return tuple(self.row(y)[3 * x:3 * x + 3])

    def save_png(self, path):
        png_files.write_rgb_rows_png(path, self.width, self.height,
                                     (self.row(y) for y in range(self.height)), level=6)


def terminal_area(shot):
    """The bounding box (x, y, width, height) of everything that is not white: the terminal
    that the program painted black, on the terminal's own white background. None if there is
    nothing."""
    top = bottom = None
    left, right = shot.width, 0
    for y in range(shot.height):
        row = shot.row(y)
        stripped = row.lstrip(b"\xff")
        if not stripped:
            continue
        # The pixels that hold the first and the last byte that is not 255.
        first = (len(row) - len(stripped)) // 3
        last = -(-len(row.rstrip(b"\xff")) // 3)
        top = y if top is None else top
        bottom = y
        left, right = min(left, first), max(right, last)
    if top is None:
        return None
    return left, top, right - left, bottom + 1 - top


# --- where the picture must be -------------------------------------------------------------

def image_layout(columns, rows, cell_width, cell_height, size_limit):
    """The scale k and the top-left pixel of the picture in the terminal: the largest whole k
    with a 320k x 240k picture inside the columns and all rows but the last (and inside the
    terminal's largest image), centred on whole cells."""
    k = min(columns * cell_width // PAGE_WIDTH, (rows - 1) * cell_height // PICTURE_HEIGHT)
    if size_limit:
        k = min(k, size_limit[0] // PAGE_WIDTH, size_limit[1] // PICTURE_HEIGHT)
    check(k >= 1, f"a {columns} x {rows} terminal of {cell_width} x {cell_height} cells is too "
          "small for a picture")
    picture_columns = -(-PAGE_WIDTH * k // cell_width)
    picture_rows = -(-PICTURE_HEIGHT * k // cell_height)
    column = (columns - picture_columns) // 2
    row = (rows - 1 - picture_rows) // 2
    return k, column * cell_width, row * cell_height


def closeness_table(tolerance):
    """A bytes.translate table that takes every channel value within tolerance of a palette
    level to that level and everything else to a value that is no level, so that one
    comparison of translated rows checks a whole row within the tolerance."""
    no_level = 1
    table = bytearray(256)
    for value in range(256):
        near = [level for level in CHANNEL_LEVELS if abs(value - level) <= tolerance]
        table[value] = near[0] if near else no_level
    return bytes(table)


class ImageCheck:
    """Whether a screenshot shows a page as a picture in real pixels: the whole terminal black
    but for the picture, which is the page at scale k, every pixel, within a tolerance per
    channel. Other ways of showing the page (cells of half blocks, braille) fit the same
    examine() call."""

    def __init__(self, pages, tolerance, size_limit):
        self.pages = pages
        self.tolerance = tolerance
        self.size_limit = size_limit
        self.table = closeness_table(tolerance)
        self._expected = {}

    def expected_rows(self, number, width, height, k, x0, y0):
        """The terminal area as it must look with page `number`: RGB rows."""
        key = (number, width, height, k, x0, y0)
        if key not in self._expected:
            black = bytes(3 * width)
            colours = [bytes(rgb) * k for rgb in PALETTE]
            lines = {}
            rows = []
            for y in range(height):
                if not y0 <= y < y0 + PICTURE_HEIGHT * k:
                    rows.append(black)
                    continue
                # Image row y shows page row floor(y * 200 / 240k).
                source = (y - y0) * PAGE_HEIGHT // (PICTURE_HEIGHT * k)
                if source not in lines:
                    picture = b"".join(colours[i] for i in self.pages[number][source])
                    lines[source] = (black[:3 * x0] + picture +
                                     black[:3 * width - 3 * x0 - len(picture)])
                rows.append(lines[source])
            self._expected[key] = rows
        return self._expected[key]

    def _read(self, shot, columns, rows):
        """The terminal area of the screenshot, translated row by row, with where the picture
        must be in it; or a string that says why there is no such area."""
        area = terminal_area(shot)
        if area is None:
            return "the screen is white: nothing painted in the terminal"
        x, y, width, height = area
        if width % columns or height % rows:
            return (f"the non-white area is {width} x {height} at ({x}, {y}), not whole cells "
                    f"of a {columns} x {rows} terminal: the program did not paint the terminal "
                    "black")
        k, x0, y0 = image_layout(columns, rows, width // columns, height // rows,
                                 self.size_limit)
        seen = [shot.row(y + line)[3 * x:3 * (x + width)].translate(self.table)
                for line in range(height)]
        return area, (k, x0, y0), seen

    def examine(self, shot, columns, rows):
        """The number of the playback page the screenshot shows, or None."""
        read = self._read(shot, columns, rows)
        if isinstance(read, str):
            return None
        (_, _, width, height), layout, seen = read
        for number in PLAYBACK_PAGES:
            if seen == self.expected_rows(number, width, height, *layout):
                return number
        return None

    def explain(self, shot, columns, rows):
        """Why the screenshot shows no page: the nearest page and its first differences."""
        read = self._read(shot, columns, rows)
        if isinstance(read, str):
            return read
        (x, y, width, height), (k, x0, y0), seen = read
        cell = f"{width // columns} x {height // rows}"

        def differing_rows(number):
            expected = self.expected_rows(number, width, height, k, x0, y0)
            return sum(got != want for got, want in zip(seen, expected))

        number = min(PLAYBACK_PAGES, key=differing_rows)
        expected = self.expected_rows(number, width, height, k, x0, y0)
        differing = []
        for line, (got, want) in enumerate(zip(seen, expected)):
            if got != want:
                differing += [(column, line) for column in range(width)
                              if got[3 * column:3 * column + 3] != want[3 * column:3 * column + 3]]
        examples = "; ".join(
            f"({column}, {line}) is {shot.rgb(x + column, y + line)}, not "
            f"{tuple(expected[line][3 * column:3 * column + 3])}"
            for column, line in differing[:5])
        return (f"{cell} cells, so a {PAGE_WIDTH * k} x {PICTURE_HEIGHT * k} picture (k = {k}) "
                f"at ({x0}, {y0}) in the terminal at ({x}, {y}) of the screen; {len(differing)} "
                f"pixels differ from the nearest page, {number}; first, in terminal coordinates: "
                f"{examples}")


# --- the X server, the terminals and the program -------------------------------------------

class VirtualDisplay:
    def __enter__(self):
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets whenever its last client goes, and turns new
        # connections away meanwhile; between two cases that client is the test's own xwd.
        # -wr: a white root, so that the terminal is the only thing on the screen not white.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp",
             "-noreset", "-wr"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            piece = os.read(read_end, 16)
            if not piece:
                break
            number += piece
        os.close(read_end)
        if not number.strip().isdigit():
            self.server.kill()
            self.server.wait()
            raise Failure("Xvfb did not start")
        self.name = ":" + number.strip().decode()
        return self

    def __exit__(self, *_):
        self.server.terminate()
        self.server.wait()

    def tool(self, *args, timeout=20):
        done = subprocess.run(args, env=dict(os.environ, DISPLAY=self.name),
                              capture_output=True, timeout=timeout)
        check(done.returncode == 0, f"{args[0]} failed: {done.stderr.decode().strip()}")
        return done.stdout

    def screenshot(self):
        return Screenshot(self.tool("xwd", "-root", "-silent"))


class TerminalKind:
    """A terminal emulator: how to start it at a size, running a command, and what it shows."""

    def __init__(self, name, window_class, tolerance, size_limit, command):
        self.name = name
        self.window_class = window_class
        self.tolerance = tolerance
        self.size_limit = size_limit
        self.command = command  # (columns, rows, argv) -> the terminal's command line

    def installed(self):
        return shutil.which(self.name) is not None


XTERM = TerminalKind(
    "xterm", "XTerm", tolerance=1, size_limit=(1000, 1000),
    command=lambda columns, rows, argv: [
        "xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
        "-xrm", "XTerm*numColorRegisters: 256",
        "-fn", "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
        "-b", "0", "-bw", "0", "+sb", "-bg", "white", "-geometry", f"{columns}x{rows}+0+0",
        "-e", *argv])

KITTY = TerminalKind(
    "kitty", "kitty", tolerance=0, size_limit=None,
    command=lambda columns, rows, argv: [
        "kitty", "--config", "NONE", "-o", "window_padding_width=0",
        "-o", "placement_strategy=top-left", "-o", "hide_window_decorations=yes",
        "-o", "background=#ffffff", "-o", "remember_window_size=no",
        "-o", f"initial_window_width={columns}c", "-o", f"initial_window_height={rows}c",
        "-o", "cursor_blink_interval=0", "-o", "enable_audio_bell=no", *argv])

# The terminal's title before the program, as a shell's prompt may set it.
TITLE = "before whorls"

# What runs in the terminal: the program with the terminal's settings recorded around it. The
# settings and the status are written before their files appear, so that a file seen is whole.
WRAPPER = r"""
folder=$1; shift
printf '\033]2;%s\033\\' "$TITLE"
stty -g > "$folder/before.tmp"; mv "$folder/before.tmp" "$folder/before"
env -u DISPLAY "$@" 2> "$folder/stderr"
status=$?
stty -g > "$folder/after.tmp"; mv "$folder/after.tmp" "$folder/after"
echo $status > "$folder/status.tmp"; mv "$folder/status.tmp" "$folder/status"
sleep 30
"""

# Variables of the terminal the test itself runs in, which would tell the program the wrong
# terminal.
FOREIGN_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "TERM", "COLORTERM", "TERM_PROGRAM",
                     "TERM_PROGRAM_VERSION", "TMUX", "STY", "WINDOWID", "XTERM_VERSION",
                     "KITTY_WINDOW_ID", "KITTY_PID", "KITTY_PUBLIC_KEY", "VTE_VERSION",
                     "LC_ALL", "LC_CTYPE")


class TerminalSession:
    """One terminal on the display running the program, in a folder of its own that is also
    the HOME of the terminal and the program."""

    def __init__(self, display, kind, columns, rows, program, folder):
        self.display, self.kind = display, kind
        self.columns, self.rows = columns, rows
        self.folder = folder
        home = os.path.join(folder, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items() if k not in FOREIGN_VARIABLES}
        env.update(DISPLAY=display.name, HOME=home, LANG="C.UTF-8",
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_RUNTIME_DIR=home)
        env.update(TITLE=TITLE)
        argv = ["sh", "-c", WRAPPER, "wrapper", folder, program]
        self.log = open(os.path.join(folder, "terminal.log"), "wb")
        self.process = subprocess.Popen(kind.command(columns, rows, argv), env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def file(self, name):
        try:
            with open(os.path.join(self.folder, name)) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def wait_for_file(self, name, timeout, what):
        def probe():
            text = self.file(name)
            if text is None:
                check(self.process.poll() is None,
                      f"{self.kind.name} ended (status {self.process.returncode}) {what}: "
                      f"{self.terminal_log()}")
            return text

        text = waiting.first_answer(probe, timeout)
        if text is None:
            raise Failure(f"{what}: nothing after {timeout:.0f} s")
        return text

    def terminal_log(self):
        with open(os.path.join(self.folder, "terminal.log"), "rb") as f:
            return f.read()[-400:].decode(errors="replace").strip()

    def ended(self):
        return self.file("status") is not None

    def program_errors(self):
        return (self.file("stderr") or "").strip()[-400:]

    def window(self):
        done = self.display.tool("xdotool", "search", "--sync", "--onlyvisible", "--class",
                                 f"^{self.kind.window_class}$", timeout=20)
        return done.split()[0].decode()

    def title(self):
        return self.display.tool("xdotool", "getwindowname", self.window()).decode().strip()

    def wait_for_title(self, condition, what, timeout=10.0):
        found, title = waiting.first_accepted(self.title, condition, timeout)
        if not found:
            raise Failure(f"the window's title never {what}: it is {title!r}")
        return title

    def press(self, *keys):
        """Keys typed on the terminal's window: focused first, as no window manager runs."""
        window = self.window()
        self.display.tool("xdotool", "windowfocus", "--sync", window)
        self.display.tool("xdotool", "key", "--delay", "0", *keys)

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, 9)
        self.process.wait()
        self.log.close()


# --- the checks ----------------------------------------------------------------------------

def watch_pages(session, checker, wanted=2, timeout=30.0):
    """Screenshots until `wanted` different playback pages have been seen (the program cycles
    them); a screenshot taken while a frame is drawn matches none and is passed over. Returns
    the pages seen and the last screenshot."""
    deadline = time.monotonic() + timeout
    seen, shots, shot, unmatched = [], 0, None, None
    while time.monotonic() < deadline and len(seen) < wanted:
        if session.ended():
            raise Failure(f"the program ended (status {session.file('status').strip()}) while "
                          f"the picture was watched; standard error: {session.program_errors()!r}",
                          shot)
        shot = session.display.screenshot()
        shots += 1
        page = checker.examine(shot, session.columns, session.rows)
        if page is None:
            unmatched = shot
        elif page not in seen:
            seen.append(page)
    if len(seen) < wanted:
        if not seen:
            problem = checker.explain(unmatched, session.columns, session.rows)
            message = f"no image found in {shots} screenshots over {timeout:.0f} s; last: {problem}"
        else:
            message = (f"only page {seen[0]} was seen in {shots} screenshots over {timeout:.0f} "
                       "s: the pages do not cycle")
            if unmatched:
                problem = checker.explain(unmatched, session.columns, session.rows)
                message += f" (last screenshot without a page: {problem})"
        raise Failure(message, unmatched)
    return seen, shot


def end_with_escapes(session, before):
    session.wait_for_title(lambda title: title.startswith("whorls — frame "),
                           "named the speed during the playback")
    # Both presses in one delivery, as a quick double press comes: the program takes them
    # together, where a lone Esc would be read as the start of a key sequence.
    session.press("Escape", "Escape")
    status = session.wait_for_file("status", 10, "the program did not end after Esc Esc").strip()
    check(status == "0", f"exit status {status} after Esc Esc; standard error: "
          f"{session.program_errors()!r}")
    after = session.wait_for_file("after", 5, "no stty -g after the program")
    check(after == before, f"stty -g differs after the end:\n  before {before.strip()}\n  "
          f"after  {after.strip()}")
    session.wait_for_title(lambda title: title == TITLE, f"went back to {TITLE!r} after the end")


def run_case(display, kind, columns, rows, scale, program, pages, folder):
    """One terminal at one size: the picture at scale `scale` (worked out by hand from the
    rules, so a wrong cell size shows), cycling, then the end by Esc Esc."""
    session = TerminalSession(display, kind, columns, rows, program, folder)
    shot = None
    try:
        before = session.wait_for_file("before", 30, f"{kind.name} did not start the program")
        checker = ImageCheck(pages, kind.tolerance, kind.size_limit)
        try:
            seen, shot = watch_pages(session, checker)
        except Failure as failure:
            shot = failure.screenshot
            raise
        x, y, width, height = terminal_area(shot)
        k, _, _ = image_layout(columns, rows, width // columns, height // rows, kind.size_limit)
        check(k == scale, f"the picture is at scale {k}, not {scale}: the cells are "
              f"{width // columns} x {height // rows}")
        end_with_escapes(session, before)
        return f"pages {seen[0]} and {seen[1]} at scale {k}, exit status 0, stty as before"
    except Failure as failure:
        if shot is None:
            try:
                shot = display.screenshot()
            except Failure:
                pass
        if shot is not None:
            path = os.path.join(folder, "screenshot.png")
            shot.save_png(path)
            raise Failure(f"{failure}\n     screenshot: {path}") from None
        raise
    finally:
        session.close()


CASES = [
    # name, terminal, columns, rows, scale
    ("xterm-80x24", XTERM, 80, 24, 1),
    # The cells would take scale 4 (1280 x 960), the terminal's sixel images 1000 x 1000 at most.
    ("xterm-sixel-limit", XTERM, 220, 90, 3),
    # The rows decide: the columns would take scale 2.
    ("kitty-80x24", KITTY, 80, 24, 1),
    # Beyond the 1000 x 1000 of xterm's sixel images: kitty's have no such limit.
    ("kitty-150x60", KITTY, 150, 60, 4),
]


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    cases = [case for case in CASES if len(argv) == 3 or case[0] in argv[3:]]
    program, capture = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    missing = [tool for tool in ("Xvfb", "xwd", "xdotool") if shutil.which(tool) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/setup.sh installs them)")
        return SKIPPED
    keep = tempfile.mkdtemp(prefix="whorls-image-terminals-")
    pages = playback_pages(capture, keep)
    failures, skipped = 0, set()
    with VirtualDisplay() as display:
        for name, kind, columns, rows, scale in cases:
            if not kind.installed():
                skipped.add(kind.name)
                print(f"skip {name}: {kind.name} is not installed")
                continue
            folder = os.path.join(keep, name)
            os.makedirs(folder)
            started = time.monotonic()
            try:
                result = run_case(display, kind, columns, rows, scale, program, pages, folder)
                print(f"ok   {name}: {result} ({time.monotonic() - started:.1f} s)")
                shutil.rmtree(folder)
            except Failure as failure:
                failures += 1
                print(f"FAIL {name}: {failure}")
            sys.stdout.flush()
    if not failures:
        shutil.rmtree(keep)
    if failures:
        print(f"{failures} of {len(cases)} cases failed; their folders are in {keep}")
        return 1
    if skipped:
        print(f"skipped: {', '.join(sorted(skipped))} not installed "
              "(scripts/setup.sh installs them)")
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
