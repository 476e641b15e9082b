#!/usr/bin/python3
"""Writes the small BMP and ICO files of the drawing tests, byte by byte from the formats.

The files are committed; run this after changing a picture. The tests know the same
pictures: keep the pixel rules here and in tests/platform/resource_test.cpp together.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def info_header(width, height, bpp, colours=0, compression=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, compression, 0, 2835, 2835,
                       colours, 0)


def rows(width, height, bpp, pixel, bottom_up=True):
    """Packed, 4-byte aligned rows; pixel(x, y) gives an index (bpp <= 8) or bytes."""
    out = b""
    order = range(height - 1, -1, -1) if bottom_up else range(height)
    for y in order:
        if bpp <= 8:
            bits = 0
            nbits = 0
            row = bytearray()
            for x in range(width):
                bits = (bits << bpp) | pixel(x, y)
                nbits += bpp
                if nbits == 8:
                    row.append(bits)
                    bits, nbits = 0, 0
            if nbits:
                row.append(bits << (8 - nbits))
            row = bytes(row)
        else:
            row = b"".join(pixel(x, y) for x in range(width))
        out += row + b"\0" * (-len(row) % 4)
    return out


def bmp(name, width, height, bpp, pixel, palette=b"", colours=0, top_down=False,
        compression=0, masks=b""):
    header = info_header(width, -height if top_down else height, bpp, colours, compression)
    bits = rows(width, height, bpp, pixel, bottom_up=not top_down)
    offset = 14 + len(header) + len(masks) + len(palette)
    data = b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset)
    data += header + masks + palette + bits
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def bgr(r, g, b):
    return bytes((b, g, r))


def ico(name, images):
    """images: (size, bpp, pixel, mask, palette) with pixel as for rows(), mask(x, y) -> 0/1."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    blobs = b""
    for size, bpp, pixel, mask, palette in images:
        colours = len(palette) // 4
        blob = info_header(size, size * 2, bpp, colours) + palette
        blob += rows(size, size, bpp, pixel)
        blob += rows(size, size, 1, mask)
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colours % 256, 0, 1, bpp,
                               len(blob), offset + len(blobs))
        blobs += blob
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(header + entries + blobs)


def main():
    # 24 bits, 5 x 3, bottom-up: rows of 15 bytes padded to 16.
    bmp("rgb24.bmp", 5, 3, 24, lambda x, y: bgr(x * 50, y * 100, 7))
    # 32 bits, 3 x 2, top-down, with the fourth byte set (a bitmap ignores it).
    bmp("rgb32_topdown.bmp", 3, 2, 32, lambda x, y: bgr(10 + x, 20 + y, 30) + b"\x80",
        top_down=True)
    # 32 bits with the ordinary bit-field masks.
    bmp("rgb32_fields.bmp", 2, 1, 32, lambda x, y: bgr(1 + x, 2, 3) + b"\0", compression=3,
        masks=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF))
    # 8 bits, 3 x 3, a table of three colours: red, green, blue by (x + y) % 3.
    bmp("pal8.bmp", 3, 3, 8, lambda x, y: (x + y) % 3,
        palette=bgr(255, 0, 0) + b"\0" + bgr(0, 255, 0) + b"\0" + bgr(0, 0, 255) + b"\0",
        colours=3)
    # 4 bits, 5 x 2, the full table of 16: colour i is (i * 16, 255 - i * 16, i).
    bmp("pal4.bmp", 5, 2, 4, lambda x, y: (x + 2 * y) % 16,
        palette=b"".join(bgr(i * 16, 255 - i * 16, i) + b"\0" for i in range(16)))
    # 1 bit, 10 x 2: white where x % 3 == 0, else black.
    bmp("mono1.bmp", 10, 2, 1, lambda x, y: 1 if x % 3 == 0 else 0,
        palette=bgr(0, 0, 0) + b"\0" + bgr(255, 255, 255) + b"\0")

    # An icon with a 16 x 16 blue image first and the 32 x 32 image second: red, opaque in
    # the left half, alpha 128 in columns 16 to 19, clear beyond.
    def alpha(x):
        return 255 if x < 16 else 128 if x < 20 else 0
    ico("alpha.ico", [
        (16, 32, lambda x, y: bgr(0, 0, 255) + b"\xff", lambda x, y: 0, b""),
        (32, 32, lambda x, y: bgr(255, 0, 0) + bytes((alpha(x),)), lambda x, y: 0, b""),
    ])
    # 8 bits with a mask: green, the top half masked out.
    ico("masked.ico", [
        (32, 8, lambda x, y: 1, lambda x, y: 1 if y < 16 else 0,
         bgr(0, 0, 0) + b"\0" + bgr(0, 255, 0) + b"\0"),
    ])
    # Only a 16 x 16 image, 24 bits: scaled up to 32 x 32; left half yellow, right half blue.
    ico("small.ico", [
        (16, 24, lambda x, y: bgr(255, 255, 0) if x < 8 else bgr(0, 0, 255), lambda x, y: 0,
         b""),
    ])


if __name__ == "__main__":
    main()
