#!/usr/bin/env python3
"""Draws the bitmap buttons' glyphs, glyph_ok.ico and glyph_cancel.ico.

Each glyph is one drawing: strokes on a 16-unit square, drawn at every size
the buttons use (16, 20, 24, 32 and 48 pixels, the sizes of GlyphSizes in
form_layout.h) with smoothed edges, so that a button at any density shows a
glyph drawn for its size rather than a stretched one. Run it after changing
a drawing:  python3 forms/win32/res/make_glyphs.py
"""

import math
import pathlib
import struct

SIZES = (16, 20, 24, 32, 48)
SAMPLES = 4  # per pixel and direction, for the smoothed edges

# (colour as red, green, blue; stroke width in units; polylines in units)
GLYPHS = {
    "glyph_ok.ico": ((0, 128, 0), 2.4, [[(2.5, 8.5), (6.2, 12.2), (13.5, 4.0)]]),
    "glyph_cancel.ico": ((192, 0, 0), 2.4, [[(3.5, 3.5), (12.5, 12.5)], [(12.5, 3.5), (3.5, 12.5)]]),
}


def distance_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage(size, width, polylines):
    """The share of each pixel, row by row from the top, that a stroke covers."""
    unit = 16.0 / size
    segments = [(line[i], line[i + 1]) for line in polylines for i in range(len(line) - 1)]
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            inside = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = (x + (sx + 0.5) / SAMPLES) * unit
                    py = (y + (sy + 0.5) / SAMPLES) * unit
                    if any(distance_to_segment(px, py, a, b) <= width / 2 for a, b in segments):
                        inside += 1
            row.append(inside / (SAMPLES * SAMPLES))
        rows.append(row)
    return rows


def icon_image(size, colour, width, polylines):
    """One image of an icon: a 32-bit bitmap with its alpha, then the AND mask."""
    rows = coverage(size, width, polylines)
    red, green, blue = colour
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for share in row:
            alpha = round(255 * share)
            pixels += bytes((blue, green, red, alpha) if alpha else (0, 0, 0, 0))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, share in enumerate(row):
            if share == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + mask


def icon_file(colour, width, polylines):
    images = [icon_image(size, colour, width, polylines) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def main():
    folder = pathlib.Path(__file__).resolve().parent
    for name, (colour, width, polylines) in GLYPHS.items():
        (folder / name).write_bytes(icon_file(colour, width, polylines))


if __name__ == "__main__":
    main()
