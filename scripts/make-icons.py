#!/usr/bin/env python3
"""Draws the icons from the figure's playback pages, as whorls-capture wrote them.

    make-icons.py [--check | --web SITE_FOLDER] CAPTURE_FOLDER

Writes data/icons/whorls-SIZE.png for each size and src/platform/window/WindowIcon.h, the
window's own icon (the 48 px one, compiled in); with --check, writes nothing and fails if the
committed files are not what it would write; with --web, writes only the web page's icons
(192 and 512 px, as the large ones) into SITE_FOLDER. Every icon is an 8-bit palette PNG in the
16 palette colours, on black.

- 64, 128 and 256 px (and the page's 192 and 512): the whole figure (the union of pages 1 to
  6, which the playback shows in turn) at 4:3 across the icon, centred; every dot goes to the
  icon pixel nearest to it, and where a light blue and a light red dot meet, blue wins. Nothing
  is averaged, so no dot is dimmed or blurred.
- 16, 32 and 48 px: at these sizes the dots would merge into a blob, so the icon is drawn for
  its size: the figure's cross as light blue lines through its centre and its outer ring of
  light red dots, at the radius measured on the figure.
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
LARGE_SIZES = (64, 128, 256)
SMALL_SIZES = (16, 32, 48)
WINDOW_ICON_SIZE = 48
WEB_SIZES = (192, 512)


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
    for y, row in enumerate(figure):
        for x, colour in enumerate(row):
            if colour == BLACK:
                continue
            out = icon[top + (2 * y + 1) * picture_height // (2 * HEIGHT)]
            column = (2 * x + 1) * size // (2 * WIDTH)
            if out[column] != LIGHT_BLUE:
                out[column] = colour
    return icon


def small_icon(ring_fraction, size):
    icon = [bytearray(size) for _ in range(size)]
    # Lines a pixel wide up to 16 px, two wide above it; an even number of them sits exactly in
    # the middle of the even-sized icon, a single one just right of and below it.
    line = 1 if size <= 16 else 2
    first = size // 2 - line // 2
    centre = first + (line - 1) / 2
    radius = ring_fraction * size / 2
    # Dots two pixels apart on the larger icons, as the figure's ring is dotted; at 16 px a
    # dotted ring no longer reads as one, so there it is whole.
    steps = max(8, round(2 * math.pi * radius / (1 if size <= 16 else 2)))
    for step in range(steps):
        angle = 2 * math.pi * (step + 0.5) / steps
        x = round(centre + radius * math.cos(angle))
        y = round(centre + radius * math.sin(angle))
        if 0 <= x < size and 0 <= y < size:
            icon[y][x] = LIGHT_RED
    for i in range(size):
        for k in range(first, first + line):
            icon[k][i] = icon[i][k] = LIGHT_BLUE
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
    site = None
    if args[:1] == ["--web"] and len(args) == 3:
        site, args = args[1], args[2:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    figure = whole_figure(args[0])
    if site:
        for size in WEB_SIZES:
            png_files.write_palette_png(os.path.join(site, f"whorls-{size}.png"),
                                        large_icon(figure, size), list(PALETTE))
        return 0
    centre_x, centre_y, ring_fraction = measure(figure)
    # The small icons put the cross in the middle; a figure that moved needs them drawn anew.
    if abs(centre_x - (WIDTH - 1) / 2) > 1 or abs(centre_y - HEIGHT / 2) > 1:
        print(f"make-icons: the cross is at ({centre_x}, {centre_y}), not in the middle",
              file=sys.stderr)
        return 1
    colours = list(PALETTE)
    icons = {size: large_icon(figure, size) for size in LARGE_SIZES}
    icons.update({size: small_icon(ring_fraction, size) for size in SMALL_SIZES})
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
