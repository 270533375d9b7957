"""Reading what a terminal shows: a `tmux capture-pane -e -p` dump or the bytes a program wrote
to a terminal (through a small terminal of our own) turned into the colours of every half cell
or into braille cells, whorls-capture's cell dumps (half blocks and braille) and palette PNG
pages read back, and half-cell pictures written as PNG.

Standard library only. As a program:  ansi_capture.py CAPTURE.txt OUT.png [SCALE]
renders a capture to a PNG, each half cell SCALE x SCALE pixels (default 2).
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_files  # noqa: E402
from pc_palette import PALETTE  # noqa: E402


# A terminal's 16 standard colours in SGR order (red is bit 0), as palette indices.
_STANDARD_TO_PALETTE = [((n & 1) << 2) | (n & 2) | ((n & 4) >> 2) for n in range(8)]

UPPER_HALF, FULL_BLOCK = "\u2580", "\u2588"

_SEQUENCE = re.compile(r"\x1b\[([0-9;:]*)m|\x1b\[[0-9;?]*[A-Za-z]|\x1b.|.", re.S)


class Cell:
    """One cell as the terminal holds it: the upper half block is the upper pixel in the
    foreground over the lower in the background; a space or a full block is one colour."""
    __slots__ = ("char", "fg", "bg")

    def __init__(self, char, fg, bg):
        self.char, self.fg, self.bg = char, fg, bg

    def halves(self, default_fg=(170, 170, 170), default_bg=(0, 0, 0)):
        """The colours of the upper and the lower half of the cell as RGB."""
        fg = default_fg if self.fg is None else self.fg
        bg = default_bg if self.bg is None else self.bg
        if self.char == UPPER_HALF:
            return fg, bg
        if self.char == FULL_BLOCK:
            return fg, fg
        if self.char == " ":
            return bg, bg
        raise ValueError("unexpected character %r in the picture" % self.char)


def _standard(n, bright):
    return PALETTE[_STANDARD_TO_PALETTE[n] | (8 if bright else 0)]


def _apply_sgr(params, state):
    values = [int(p) if p else 0 for p in params.replace(":", ";").split(";")] if params else [0]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            state.update(fg=None, bg=None)
        elif v == 7:
            # whorls never asks for it, and with it a cell's foreground is not its upper pixel
            raise ValueError("reverse video in the capture")
        elif 30 <= v <= 37:
            state["fg"] = _standard(v - 30, False)
        elif 90 <= v <= 97:
            state["fg"] = _standard(v - 90, True)
        elif 40 <= v <= 47:
            state["bg"] = _standard(v - 40, False)
        elif 100 <= v <= 107:
            state["bg"] = _standard(v - 100, True)
        elif v == 39:
            state["fg"] = None
        elif v == 49:
            state["bg"] = None
        elif v in (38, 48):
            key = "fg" if v == 38 else "bg"
            if values[i + 1] == 2:
                state[key] = tuple(values[i + 2:i + 5])
                i += 4
            elif values[i + 1] == 5:
                n = values[i + 2]
                if n >= 16:
                    raise ValueError("256-colour index %d in the capture" % n)
                state[key] = _standard(n & 7, n >= 8)
                i += 2
        i += 1


def parse_capture(text, columns=None, padding_bg=None):
    """The rows of cells of a `capture-pane -e -p` dump, each padded or cut to `columns` (if
    given) with spaces on `padding_bg` (the default colour unless given). Attributes carry over
    from line to line, as tmux writes them."""
    state = {"fg": None, "bg": None}
    rows = []
    for line in text.split("\n"):
        row = []
        for match in _SEQUENCE.finditer(line):
            token = match.group(0)
            if match.group(1) is not None:
                _apply_sgr(match.group(1), state)
            elif token.startswith("\x1b"):
                continue
            else:
                row.append(Cell(token, state["fg"], state["bg"]))
        if columns is not None:
            # tmux leaves trailing cells out when they are default spaces, and also those that
            # nothing was written to since an erase, whatever background the erase gave them
            row += [Cell(" ", None, padding_bg)] * (columns - len(row))
            row = row[:columns]
        rows.append(row)
    if rows and text.endswith("\n"):
        rows.pop()
    return rows


def half_rows(rows):
    """The picture as rows of RGB half cells: two per row of cells."""
    out = []
    for row in rows:
        halves = [cell.halves() for cell in row]
        out.append([h[0] for h in halves])
        out.append([h[1] for h in halves])
    return out


def read_cell_dump(path):
    """A `whorls-capture --terminal-cells` file: (columns, rows, pages), pages[n] for n = 1 to 6
    being the screen as rows of (upper, lower) colour indices."""
    with open(path) as f:
        lines = f.read().split("\n")
    match = re.fullmatch(r"terminal (\d+)x(\d+)", lines[0])
    if not match:
        raise ValueError("%s: no 'terminal COLUMNSxROWS' line first" % path)
    columns, rows = int(match.group(1)), int(match.group(2))
    pages, at = {}, 1
    for number in range(1, 7):
        if lines[at] != "page %d" % number:
            raise ValueError("%s: line %d is not 'page %d'" % (path, at + 1, number))
        screen = []
        for line in lines[at + 1:at + 1 + rows]:
            if len(line) != 2 * columns:
                raise ValueError("%s: a row of %d characters, not %d" % (path, len(line),
                                                                         2 * columns))
            screen.append([(int(line[i], 16), int(line[i + 1], 16))
                           for i in range(0, len(line), 2)])
        pages[number] = screen
        at += 1 + rows
    return columns, rows, pages


def cell_half_rows(screen):
    """A screen of (upper, lower) colour indices as rows of RGB half cells, as half_rows gives."""
    out = []
    for row in screen:
        out.append([PALETTE[upper] for upper, _ in row])
        out.append([PALETTE[lower] for _, lower in row])
    return out


BLACK = (0, 0, 0)


def read_braille_dump(path):
    """A `whorls-capture --braille-cells` file: (columns, rows, pages), pages[n] for n = 1 to 6
    being the screen as rows of (dots, colour index), dots 0 for a space."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    match = re.fullmatch(r"braille (\d+)x(\d+)", lines[0])
    if not match:
        raise ValueError("%s: no 'braille COLUMNSxROWS' line first" % path)
    columns, rows = int(match.group(1)), int(match.group(2))
    pages, at = {}, 1
    for number in range(1, 7):
        if lines[at] != "page %d" % number:
            raise ValueError("%s: line %d is not 'page %d'" % (path, at + 1, number))
        characters, colours = lines[at + 1:at + 1 + rows], lines[at + 1 + rows:at + 1 + 2 * rows]
        screen = []
        for text, digits in zip(characters, colours):
            if len(text) != columns or len(digits) != columns:
                raise ValueError("%s: a row of %d cells, not %d" % (path, len(text), columns))
            row = []
            for char, digit in zip(text, digits):
                dots = 0 if char == " " else ord(char) - 0x2800
                if not 0 <= dots <= 0xff or (dots == 0) != (digit == "0"):
                    raise ValueError("%s: cell %r in colour %s" % (path, char, digit))
                row.append((dots, int(digit, 16)))
            screen.append(row)
        pages[number] = screen
        at += 1 + 2 * rows
    return columns, rows, pages


def braille_screen(rows):
    """The rows of cells of a capture as braille cells: (character, foreground RGB, background
    RGB), the foreground None for a space, whose foreground shows nothing. A cell that is
    neither a braille pattern nor a space is an error."""
    out = []
    for row in rows:
        cells = []
        for cell in row:
            if cell.char == " ":
                cells.append((" ", None, cell.bg))
            elif 0x2800 < ord(cell.char) <= 0x28ff:
                cells.append((cell.char, cell.fg, cell.bg))
            else:
                raise ValueError("unexpected character %r in the braille picture" % cell.char)
        out.append(cells)
    return out


def dump_braille_screen(screen):
    """A braille dump's screen of (dots, colour index) as braille_screen gives it: every cell on
    the program's own black."""
    return [[(chr(0x2800 + dots), PALETTE[colour], BLACK) if dots else (" ", None, BLACK)
             for dots, colour in row] for row in screen]


class Terminal:
    """Just enough of a terminal to follow what whorls writes to one: the alternate screen, the
    cursor's moves and visibility, SGR colours, erasing in the current background, autowrap on
    and off, synchronized output, CAN, the title (OSC 2) and its stack (CSI 22 t, 23 t), and
    text (UTF-8). The program's questions about what the terminal can show are kept in `queries`
    and never answered, as by a terminal that shows text only. A sequence it does not know is an
    error, so that nothing the program writes goes unchecked."""

    def __init__(self, columns, rows, title=""):
        self.columns, self.rows = columns, rows
        self._normal, self._alternate = self._blank(None), self._blank(None)
        self.alternate_on = False
        self.cursor_visible = True
        self.autowrap = True
        self.synchronized = False
        self.queries = []
        self.title = title
        self.titles = []  # every title set, in order
        self.title_stack = []  # the titles pushed and not popped yet
        self._x = self._y = 0
        self._wrap_pending = False
        self._saved = (0, 0)
        self._pen = {"fg": None, "bg": None}
        self._state, self._sequence, self._utf8, self._utf8_left = "ground", "", b"", 0

    def _blank(self, bg):
        return [[Cell(" ", None, bg) for _ in range(self.columns)] for _ in range(self.rows)]

    @property
    def screen(self):
        """The rows of cells on view."""
        return self._alternate if self.alternate_on else self._normal

    def feed(self, data):
        for byte in data:
            if byte == 0x18 or byte == 0x1a:  # CAN, SUB: whatever was under way is dropped
                self._state, self._utf8_left = "ground", 0
            elif self._state == "escape":
                self._escape(byte)
            elif self._state in ("string", "string-escape"):
                self._string(byte)
            elif self._state == "csi":
                if 0x40 <= byte <= 0x7e:
                    self._state = "ground"
                    self._csi(self._sequence, chr(byte))
                elif byte == 0x1b:
                    self._state = "escape"
                else:
                    self._sequence += chr(byte)
            elif self._utf8_left:
                if byte & 0xc0 == 0x80:
                    self._utf8 += bytes([byte])
                    self._utf8_left -= 1
                    if not self._utf8_left:
                        self._print(self._utf8.decode("utf-8", errors="replace"))
                else:  # cut short: what a terminal shows for a broken character
                    self._utf8_left = 0
                    self._print("\ufffd")
                    self.feed(bytes([byte]))
            elif byte == 0x1b:
                self._state = "escape"
            elif byte >= 0xc0:
                self._utf8 = bytes([byte])
                self._utf8_left = 1 if byte < 0xe0 else 2 if byte < 0xf0 else 3
            elif byte >= 0x20 and byte != 0x7f:
                self._print("\ufffd" if byte >= 0x80 else chr(byte))
            else:
                self._control(byte)

    def _escape(self, byte):
        self._state = "ground"
        if byte == ord("["):
            self._state, self._sequence = "csi", ""
        elif byte == ord("_"):  # APC: the kitty graphics query, which this terminal ignores
            self._state, self._sequence, self._string_kind = "string", "", "APC"
        elif byte == ord("]"):  # OSC
            self._state, self._sequence, self._string_kind = "string", "", "OSC"
        elif byte == 0x1b:
            self._state = "escape"
        else:
            raise ValueError("unexpected ESC %r" % chr(byte))

    def _string(self, byte):
        if self._state == "string-escape":
            if byte != ord("\\"):
                raise ValueError("unexpected ESC %r in a string" % chr(byte))
            self._end_string()
        elif byte == 0x1b:
            self._state = "string-escape"
        elif byte == 0x07 and self._string_kind == "OSC":
            self._end_string()
        else:
            self._sequence += chr(byte)

    def _end_string(self):
        self._state = "ground"
        if self._string_kind == "APC":
            self.queries.append("APC " + self._sequence)
            return
        # The string's bytes were taken one by one: the title's characters are UTF-8.
        text = self._sequence.encode("latin-1").decode("utf-8")
        if not text.startswith("2;"):
            raise ValueError("unexpected OSC %r" % text)
        self.title = text[2:]
        self.titles.append(self.title)

    def _control(self, byte):
        if byte == 0x0d:
            self._x, self._wrap_pending = 0, False
        elif byte == 0x0a:
            self._line_feed()
        elif byte == 0x08:
            self._x, self._wrap_pending = max(0, self._x - 1), False
        elif byte != 0x07:
            raise ValueError("unexpected control byte %#x" % byte)

    def _line_feed(self):
        self._wrap_pending = False
        if self._y + 1 < self.rows:
            self._y += 1
        else:
            screen = self.screen
            del screen[0]
            screen.append([Cell(" ", None, self._pen["bg"]) for _ in range(self.columns)])

    def _print(self, char):
        if self._wrap_pending:
            self._x = 0
            self._line_feed()
        self.screen[self._y][self._x] = Cell(char, self._pen["fg"], self._pen["bg"])
        if self._x + 1 < self.columns:
            self._x += 1
        elif self.autowrap:
            self._wrap_pending = True

    def _move(self, x=None, y=None):
        if x is not None:
            self._x = min(max(x, 0), self.columns - 1)
        if y is not None:
            self._y = min(max(y, 0), self.rows - 1)
        self._wrap_pending = False

    def _csi(self, text, final):
        private = text.startswith("?")
        numbers = [int(p) if p else 0 for p in text.lstrip("?").split(";")] if text else []
        n = numbers[0] if numbers and numbers[0] else 1
        if private and final in "hl":
            for mode in numbers:
                self._mode(mode, final == "h")
        elif final == "m":
            _apply_sgr(text, self._pen)
        elif final in "Hf":
            row = numbers[0] if numbers and numbers[0] else 1
            column = numbers[1] if len(numbers) > 1 and numbers[1] else 1
            self._move(column - 1, row - 1)
        elif final == "G":
            self._move(x=n - 1)
        elif final == "d":
            self._move(y=n - 1)
        elif final in "AB":
            self._move(y=self._y + (n if final == "B" else -n))
        elif final in "CD":
            self._move(x=self._x + (n if final == "C" else -n))
        elif final in "EF":
            self._move(0, self._y + (n if final == "E" else -n))
        elif (final, text) in (("c", ""), ("S", "?2;4;0"), ("t", "16")):
            self.queries.append("CSI %s%s" % (text, final))  # asked, and never answered here
        elif final == "t" and text in ("22;0", "23;0"):
            if text == "22;0":
                self.title_stack.append(self.title)
            elif self.title_stack:
                self.title = self.title_stack.pop()
        elif final == "J" and numbers in ([2], [3]):
            screen = self.screen
            screen[:] = self._blank(self._pen["bg"])
        else:
            raise ValueError("unexpected sequence CSI %s%s" % (text, final))

    def _mode(self, mode, on):
        if mode == 1049:
            if on and not self.alternate_on:
                self._saved = (self._x, self._y)
                self._alternate = self._blank(self._pen["bg"])
            elif not on and self.alternate_on:
                self._x, self._y = self._saved
            self.alternate_on = on
        elif mode == 25:
            self.cursor_visible = on
        elif mode == 7:
            self.autowrap = on
        elif mode == 2026:
            self.synchronized = on
        else:
            raise ValueError("unexpected mode %d" % mode)


def write_capture_png(path, pixels, scale=1):
    """Rows of RGB tuples as a PNG, each pixel scale x scale."""
    height, width = len(pixels), len(pixels[0])
    png_files.write_rgb_png(path, width * scale, height * scale,
                            lambda x, y: pixels[y // scale][x // scale])


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        text = f.read()
    columns = max(len(row) for row in parse_capture(text))
    write_capture_png(argv[2], half_rows(parse_capture(text, columns)),
                  int(argv[3]) if len(argv) == 4 else 2)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
