"""Reading what a terminal shows: a `tmux capture-pane -e -p` dump turned into the colours of
every half cell, palette PNG pages read back, and half-cell pictures written as PNG.

Standard library only. As a program:  ansi_capture.py CAPTURE.txt OUT.png [SCALE]
renders a capture to a PNG, each half cell SCALE x SCALE pixels (default 2).
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_files  # noqa: E402

# The 16 palette colours: each colour bit gives its channel 170, intensity adds 85 to all
# three, and colour 6 is brown.
PALETTE = []
for _i in range(16):
    _add = 85 if _i & 8 else 0
    PALETTE.append((170 * bool(_i & 4) + _add, (170 if _i != 6 else 85) * bool(_i & 2) + _add,
                    170 * bool(_i & 1) + _add))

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


def parse_capture(text, columns=None):
    """The rows of cells of a `capture-pane -e -p` dump, each padded or cut to `columns` (if
    given) with default spaces. Attributes carry over from line to line, as tmux writes them."""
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
            # tmux leaves trailing cells out when they are default spaces
            row += [Cell(" ", None, None)] * (columns - len(row))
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
