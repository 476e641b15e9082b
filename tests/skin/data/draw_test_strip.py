#!/usr/bin/python3
"""Draws the button strip the skin tests use (standard library only):

    tests/skin/data/draw_test_strip.py

Five frames of 10 x 8 pixels, each a colour of its own with a 2 x 2 block of the key colour
(magenta) at (4, 3), and three columns left over at the right in a colour of their own, which
a button must never show.
"""
import os
import struct

FRAME_W, FRAME_H = 10, 8
FRAMES = [(200, 40, 40), (40, 200, 40), (40, 40, 200), (200, 200, 40), (40, 200, 200)]
LEFTOVER = (1, 2, 3)
KEY = (255, 0, 255)


def pixel(x, y):
    frame, fx = divmod(x, FRAME_W)
    if frame >= len(FRAMES):
        return LEFTOVER
    if 4 <= fx <= 5 and 3 <= y <= 4:
        return KEY
    return FRAMES[frame]


def write_bmp(path, width, height):
    row_bytes = (width * 3 + 3) & ~3
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(bytes((b, g, r)) for r, g, b in (pixel(x, y) for x in range(width)))
        rows += row + b"\0" * (row_bytes - len(row))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(rows), 0, 0, 54)
    with open(path, "wb") as f:
        f.write(file_header + header + rows)


if __name__ == "__main__":
    write_bmp(os.path.join(os.path.dirname(os.path.abspath(__file__)), "strip901.bmp"),
              FRAME_W * len(FRAMES) + 3, FRAME_H)
