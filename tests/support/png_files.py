"""The PNG files the test scripts read and write: whorls-capture's palette pages in (8-bit from
libpng, 4-bit from the build without it), and
RGB pictures (screenshots, terminal captures) out. Standard library only."""

import struct
import zlib

_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _chunks(path):
    """The (kind, body) chunks of a PNG file, in file order."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != _SIGNATURE:
        raise ValueError(path + " is not a PNG file")
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def read_palette_png(path):
    """An 8-bit or 4-bit palette PNG without interlace, as rows (bytes) of colour indices."""
    idat, header = b"", None
    for kind, body in _chunks(path):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour_type, _, _, interlace = header
    if depth not in (4, 8) or colour_type != 3 or interlace != 0:
        raise ValueError(path + " is not an 8-bit or 4-bit palette PNG without interlace")
    raw = zlib.decompress(idat)
    row_bytes = width if depth == 8 else (width + 1) // 2
    rows, previous, stride = [], bytearray(row_bytes), row_bytes + 1
    for y in range(height):
        kind, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(row_bytes):
            left = line[x - 1] if x else 0
            up, up_left = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc
                                      else up_left)) & 255
        rows.append(bytes(line) if depth == 8 else
                    bytes((line[x // 2] >> (4 - 4 * (x % 2))) & 15 for x in range(width)))
        previous = line
    return rows


def palette_png_as_ppm(path):
    """The picture of a palette PNG as a binary PPM: "P6\\nW H\\n255\\n", then the red,
    green and blue of each pixel, row by row. The same picture always gives the same bytes,
    however it was compressed or filtered."""
    palette = b"".join(body for kind, body in _chunks(path) if kind == b"PLTE")
    rows = read_palette_png(path)
    colours = [palette[3 * i:3 * i + 3] for i in range(len(palette) // 3)]
    try:
        pixels = b"".join(colours[index] for row in rows for index in row)
    except IndexError:
        raise ValueError(path + " has a pixel outside its palette") from None
    return b"P6\n%d %d\n255\n" % (len(rows[0]), len(rows)) + pixels


def _chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def write_rgb_png(path, width, height, pixel):
    """A width x height RGB PNG whose pixel (x, y) is the (r, g, b) that pixel(x, y) gives."""
    write_rgb_rows_png(path, width, height,
                       (b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height)))


def write_rgb_rows_png(path, width, height, rows, level=9):
    """A width x height RGB PNG from its rows, each the bytes r, g, b of every pixel."""
    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as out:
        out.write(_SIGNATURE +
                  _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  _chunk(b"IDAT", zlib.compress(raw, level)) + _chunk(b"IEND", b""))


def write_palette_png(path, rows, colours):
    """An 8-bit palette PNG of rows (bytes) of indices into colours, a list of (r, g, b); the
    file holds nothing that changes from one run to the next."""
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    palette = b"".join(bytes(rgb) for rgb in colours)
    with open(path, "wb") as out:
        out.write(_SIGNATURE +
                  _chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 3, 0, 0, 0)) +
                  _chunk(b"PLTE", palette) + _chunk(b"IDAT", zlib.compress(raw, 9)) +
                  _chunk(b"IEND", b""))


def read_palette_png_colours(path):
    """The palette of a palette PNG, as a list of (r, g, b)."""
    palette = b"".join(body for kind, body in _chunks(path) if kind == b"PLTE")
    return [tuple(palette[3 * i:3 * i + 3]) for i in range(len(palette) // 3)]
