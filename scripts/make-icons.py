#!/usr/bin/env python3
"""Draws the icons from the figure's playback pages, as whorls-capture wrote them.

    make-icons.py [--check] CAPTURE_FOLDER

Writes data/icons/whorls-SIZE.png for each size and src/platform/window/WindowIcon.h, the
window's own icon (the 48 px one, compiled in); with --check, writes nothing and fails if the
committed files are not what it would write. Every icon is an 8-bit palette PNG in the 16
palette colours, on black, with the picture at 4:3 across it, centred. 192 and 512 px are the
sizes a web app's manifest asks for (the web page's icons are these two).

- 64 px and up: the whole figure (the union of pages 1 to 6, which the playback shows in turn).
  Up to 320 px every dot goes to the icon pixel nearest to it, and where a light blue and a
  light red dot meet, blue wins; above, every page pixel fills its own rectangle. Nothing is
  averaged, so no dot is dimmed or blurred.
- 16, 32 and 48 px: at these sizes the dots would merge into a blob, so the figure is traced
  instead, from what the pages show: each arm of the cross is its fan of seven light blue
  lines (each leaving the centre in the direction the dots show and ending where its dots
  meet the picture's edge), and over them the light red spokes from where they start to where
  they end; at 16 px only the middle and outermost line of each fan and every other spoke.
"""

import math
import os
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "support"))
import png_files  # noqa: E402
from pc_palette import PALETTE  # noqa: E402

WIDTH, HEIGHT = 320, 200
# Each row of the page is 6/5 as tall as a pixel is wide: 200 rows fill 4:3.
ROW_HEIGHT = 6 / 5
BLACK, LIGHT_BLUE, LIGHT_RED = 0, 9, 12
LARGE_SIZES = (64, 128, 192, 256, 512)
SMALL_SIZES = (16, 32, 48)
WINDOW_ICON_SIZE = 48
# Each fan of the cross has this many lines, and the ring this many spokes.
FAN_LINES = 7
SPOKES = 16


def whole_figure(folder):
    """Pages 1 to 6 on top of each other: each holds every sixth batch of dots."""
    figure = [bytearray(WIDTH) for _ in range(HEIGHT)]
    for number in range(1, 7):
        page = png_files.read_palette_png(os.path.join(folder, f"page{number}.png"))
        for y, row in enumerate(page):
            for x, colour in enumerate(row):
                if colour != BLACK:
                    figure[y][x] = colour
    return figure


def measure(figure):
    """The centre of the cross (the row and the columns with the most light blue dots, in page
    pixels) and the radius of the outer ring of light red dots, as a fraction of half the
    picture's height at 4:3."""
    row_counts = [row.count(LIGHT_BLUE) for row in figure]
    column_counts = [sum(row[x] == LIGHT_BLUE for row in figure) for x in range(WIDTH)]
    rows = [y for y, n in enumerate(row_counts) if n == max(row_counts)]
    columns = [x for x, n in enumerate(column_counts) if n == max(column_counts)]
    centre_x, centre_y = sum(columns) / len(columns), sum(rows) / len(rows)
    radii = sorted(math.hypot(x - centre_x, (y - centre_y) * ROW_HEIGHT)
                   for y, row in enumerate(figure) for x, colour in enumerate(row)
                   if colour == LIGHT_RED)
    # The ring is the outermost fifth of the red dots; inside it are the spokes.
    outer = radii[len(radii) * 4 // 5:]
    ring = outer[len(outer) // 2]
    return centre_x, centre_y, ring / (HEIGHT * ROW_HEIGHT / 2)


def large_icon(figure, size):
    picture_height = size * 3 // 4
    top = (size - picture_height) // 2
    icon = [bytearray(size) for _ in range(size)]

    def span(index, count, length, offset=0):
        """The icon pixels of page pixel `index` of `count` across `length`: the nearest one,
        or, where the icon is the larger, all those it covers."""
        if length > count:
            return range(offset + index * length // count, offset + (index + 1) * length // count)
        nearest = offset + (2 * index + 1) * length // (2 * count)
        return range(nearest, nearest + 1)

    for y, row in enumerate(figure):
        rows = span(y, HEIGHT, picture_height, top)
        for x, colour in enumerate(row):
            if colour == BLACK:
                continue
            for out in (icon[k] for k in rows):
                for column in span(x, WIDTH, size):
                    if out[column] != LIGHT_BLUE:
                        out[column] = colour
    return icon


def clusters(values, gap):
    """The means of the runs of sorted values in which neighbours lie within gap of each other."""
    runs = []
    for value in sorted(values):
        if runs and value - runs[-1][-1] <= gap:
            runs[-1].append(value)
        else:
            runs.append([value])
    return [sum(run) / len(run) for run in runs]


class Tracing:
    """The figure's lines and spokes, measured on the pages, in picture units: page pixels
    across, page rows 6/5 of one down, from the centre of the cross."""

    # Where the lines' directions are read: past the centre's blob, before they bend.
    DIRECTION_RADIUS = 40
    EDGE_BAND = 20  # page pixels in from each edge, where a line's end is read

    def __init__(self, figure, centre_x, centre_y, ring_fraction):
        self.centre_x, self.centre_y = centre_x, centre_y
        self.half_height = HEIGHT * ROW_HEIGHT / 2
        self.fans = self._fans(figure)
        self.spokes = self._spokes(figure, ring_fraction)

    def at(self, x, y):
        return x - self.centre_x, (y - self.centre_y) * ROW_HEIGHT

    def _dots(self, figure, colour):
        return [(x, y) for y, row in enumerate(figure) for x, c in enumerate(row) if c == colour]

    def _fans(self, figure):
        blue = self._dots(figure, LIGHT_BLUE)
        directions = []
        for x, y in blue:
            dx, dy = self.at(x, y)
            if abs(math.hypot(dx, dy) - self.DIRECTION_RADIUS) < 2:
                directions.append(math.degrees(math.atan2(dy, dx)) % 360)
        directions = clusters(directions, 2.5)
        band = self.EDGE_BAND
        left, right = self.at(0, 0)[0], self.at(WIDTH - 1, 0)[0]
        top, bottom = self.at(0, 0)[1], self.at(0, HEIGHT - 1)[1]
        ends = {
            0: [(right, self.at(x, y)[1]) for x, y in blue if x >= WIDTH - band],
            90: [(self.at(x, y)[0], bottom) for x, y in blue if y >= HEIGHT - band // 2],
            180: [(left, self.at(x, y)[1]) for x, y in blue if x < band],
            270: [(self.at(x, y)[0], top) for x, y in blue if y < band // 2],
        }
        fans = []
        for axis, points in ends.items():
            across = 1 if axis in (0, 180) else 0  # the coordinate the fan spreads in
            starts = [d for d in directions if abs((d - axis + 180) % 360 - 180) < 45]
            starts.sort(key=lambda d: math.sin(math.radians(d)) if across else
                        math.cos(math.radians(d)))
            offsets = clusters([point[across] for point in points], 3)
            if len(starts) != FAN_LINES or len(offsets) != FAN_LINES:
                raise ValueError(f"the fan at {axis} degrees has {len(starts)} lines leaving the "
                                 f"centre and {len(offsets)} reaching the edge, not {FAN_LINES}")
            lines = []
            for direction, offset in zip(starts, offsets):
                end = list(points[0])
                end[across] = offset
                lines.append((math.radians(direction), tuple(end), math.radians(axis)))
            # From the fan's middle line outwards.
            fans.append(sorted(lines, key=lambda line: abs(line[1][across])))
        return fans

    def _spokes(self, figure, ring_fraction):
        found = []
        for x, y in self._dots(figure, LIGHT_RED):
            dx, dy = self.at(x, y)
            r = math.hypot(dx, dy) / self.half_height
            # Inside the outer ring: the ring's own dots are not a spoke's.
            if 0.1 < r < 0.97 * ring_fraction:
                found.append((math.degrees(math.atan2(dy, dx)) % 360, r))
        found.sort()
        runs = []
        for angle, r in found:
            if runs and angle - runs[-1][-1][0] < 6:
                runs[-1].append((angle, r))
            else:
                runs.append([(angle, r)])
        if len(runs) > 1 and runs[0][0][0] + 360 - runs[-1][-1][0] < 6:
            runs[0] = [(angle - 360, r) for angle, r in runs.pop()] + runs[0]
        spokes = [(math.radians(sum(a for a, _ in run) / len(run)), min(r for _, r in run),
                   max(r for _, r in run)) for run in runs if len(run) >= 10]
        if len(spokes) != SPOKES:
            raise ValueError(f"the figure has {len(spokes)} red spokes, not {SPOKES}")
        return spokes

    @staticmethod
    def curve(direction, end, axis):
        """A line of a fan: it leaves the centre in `direction` and meets the edge at `end`
        running along the arm's axis, as the figure's lines bend."""
        dx, dy = math.cos(direction), math.sin(direction)
        ax, ay = math.cos(axis), math.sin(axis)
        ex, ey = end
        control = (ex / 2, ey / 2)
        across = dx * ay - dy * ax
        if abs(across) > 1e-9:
            t = (ex * ay - ey * ax) / across
            cx, cy = dx * t, dy * t
            if t > 0 and (ex - cx) * ax + (ey - cy) * ay >= 0:
                control = (cx, cy)
        return lambda s: (2 * (1 - s) * s * control[0] + s * s * ex,
                          2 * (1 - s) * s * control[1] + s * s * ey)


# What each small icon draws of the tracing: which fan lines (0 the middle one, k the k-th
# pair out), every how many spokes, and from what fraction of the picture's half height the
# spokes start, so that the centre stays clear.
SMALL_DESIGNS = {
    16: ((0, 3), 2, 0.45),
    32: ((0, 1, 2, 3), 1, 0.3),
    48: ((0, 1, 2, 3), 1, 0.25),
}


def small_icon(tracing, size):
    icon = [bytearray(size) for _ in range(size)]
    picture_height = size * 3 / 4
    top = (size - picture_height) / 2
    pairs, spoke_step, spoke_start = SMALL_DESIGNS[size]

    def plot(x, y, colour):
        column = math.floor((x + tracing.centre_x + 0.5) * size / WIDTH)
        row = math.floor(top + (y / ROW_HEIGHT + tracing.centre_y + 0.5) * picture_height / HEIGHT)
        if 0 <= column < size and 0 <= row < size:
            icon[row][column] = colour

    steps = 8 * size  # finer than the icon's pixels, so that no line has a gap
    for fan in tracing.fans:
        for pair in pairs:
            for line in fan[:1] if pair == 0 else fan[2 * pair - 1:2 * pair + 1]:
                point = Tracing.curve(*line)
                for k in range(steps + 1):
                    plot(*point(k / steps), LIGHT_BLUE)
    # The spokes over the lines, as they cross them in the figure.
    for angle, inner, outer in tracing.spokes[::spoke_step]:
        inner = max(inner, spoke_start)
        for k in range(steps + 1):
            r = (inner + (outer - inner) * k / steps) * tracing.half_height
            plot(r * math.cos(angle), r * math.sin(angle), LIGHT_RED)
    # The blob where every line meets.
    for row in (size // 2 - 1, size // 2):
        for column in (size // 2 - 1, size // 2):
            icon[row][column] = LIGHT_BLUE
    return icon


def window_icon_header(icon):
    lines = [
        "#pragma once",
        "",
        f"// Made by scripts/make-icons.sh with data/icons/whorls-{len(icon)}.png: remake it, "
        "do not edit it.",
        "",
        "namespace whorls {",
        "",
        "// The window's own icon, so that a desktop without the installed icon theme still shows",
        "// one: a palette index per pixel, '.' for black and a hex digit for the others.",
        f"inline constexpr int kWindowIconSize = {len(icon)};",
        "inline constexpr char kWindowIcon[kWindowIconSize][kWindowIconSize + 1] = {",
    ]
    for row in icon:
        text = "".join("." if colour == BLACK else format(colour, "x") for colour in row)
        lines.append(f'    "{text}",')
    lines += ["};", "", "}  // namespace whorls", ""]
    return "\n".join(lines)


def main():
    args = sys.argv[1:]
    check = args[:1] == ["--check"]
    args = args[1:] if check else args
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    figure = whole_figure(args[0])
    centre_x, centre_y, ring_fraction = measure(figure)
    # The icons put the cross in the middle; a figure that moved needs them drawn anew.
    if abs(centre_x - (WIDTH - 1) / 2) > 1 or abs(centre_y - HEIGHT / 2) > 1:
        print(f"make-icons: the cross is at ({centre_x}, {centre_y}), not in the middle",
              file=sys.stderr)
        return 1
    colours = list(PALETTE)
    icons = {size: large_icon(figure, size) for size in LARGE_SIZES}
    try:
        tracing = Tracing(figure, centre_x, centre_y, ring_fraction)
    except ValueError as error:
        print(f"make-icons: {error}; the small icons need drawing anew", file=sys.stderr)
        return 1
    icons.update({size: small_icon(tracing, size) for size in SMALL_SIZES})
    header = window_icon_header(icons[WINDOW_ICON_SIZE])
    header_path = os.path.join(TOP, "src", "platform", "window", "WindowIcon.h")

    if not check:
        for size, icon in sorted(icons.items()):
            png_files.write_palette_png(icon_path(size), icon, colours)
        with open(header_path, "w") as out:
            out.write(header)
        return 0
    # The pictures, not the bytes: another zlib may compress the same picture differently.
    stale = []
    for size, icon in sorted(icons.items()):
        path = icon_path(size)
        try:
            same = (png_files.read_palette_png(path) == [bytes(row) for row in icon] and
                    png_files.read_palette_png_colours(path) == colours)
        except (OSError, ValueError, TypeError):
            same = False
        if not same:
            stale.append(path)
    try:
        with open(header_path) as committed:
            if committed.read() != header:
                stale.append(header_path)
    except OSError:
        stale.append(header_path)
    for path in stale:
        print(f"make-icons: {os.path.relpath(path, TOP)} is not what scripts/make-icons.sh makes "
              "from the figure", file=sys.stderr)
    return 1 if stale else 0


def icon_path(size):
    return os.path.join(TOP, "data", "icons", f"whorls-{size}.png")


if __name__ == "__main__":
    sys.exit(main())
