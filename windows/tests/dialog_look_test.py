#!/usr/bin/env python3
"""The update dialog on Windows, looked at from outside: screenshots of the X screen that Wine
draws on, compared pixel for pixel with the picture the Linux build composes headless.

Runs dialog_look.exe, which shows the dialog halfway through a download, and then:
  1. the dialog on the screen is the reference picture, outside its two status lines;
  2. the pointer over Cancel shows the button's hover frame, pressing it the pressed frame,
     and leaving with the button held and releasing it elsewhere the normal frame again;
  3. a click on the minimise button minimises the window.

Cancel's frames are composed here from the button's strip over the dialog's background; the
normal frame composed the same way must be what the reference picture shows.
"""
import argparse
import os
import struct
import subprocess
import sys
import time
import zlib

KEY = (255, 0, 255)  # the strips' transparent colour
FRAME_WIDTH = 64
CANCEL, MINIMISE, STATUS_FIRST, STATUS_SECOND = "2", "1005", "1001", "1004"


class Image:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, x, y):
        return self.pixels[y * self.width + x]

    def crop(self, left, top, right, bottom):
        return Image(right - left, bottom - top,
                     [self.at(x, y) for y in range(top, bottom) for x in range(left, right)])


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG file")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(path + ": only 8-bit RGB or RGBA, not interlaced")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    pixels = [tuple(row[x * channels:x * channels + 3]) for row in rows for x in range(width)]
    return Image(width, height, pixels)


def read_bmp(path):
    data = open(path, "rb").read()
    offset, = struct.unpack("<I", data[10:14])
    width, height, _, bits = struct.unpack("<iiHH", data[18:30])
    if bits not in (24, 32):
        raise ValueError(path + ": only 24 or 32 bits per pixel")
    size = bits // 8
    stride = (width * size + 3) & ~3
    pixels = []
    for y in range(abs(height)):
        row = (abs(height) - 1 - y) if height > 0 else y
        start = offset + row * stride
        for x in range(width):
            b, g, r = data[start + x * size:start + x * size + 3]
            pixels.append((r, g, b))
    return Image(width, abs(height), pixels)


def screenshot(display, left, top, right, bottom):
    """The pixels of a rectangle of the X screen."""
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display],
                          check=True, capture_output=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits, stride = fields[7], fields[11], fields[12]
    masks, ncolours = fields[14:17], fields[19]
    if bits not in (24, 32) or right > width or bottom > height:
        raise ValueError("cannot read %dx%d at %d bits per pixel" % (width, height, bits))
    size = bits // 8
    start = header_size + ncolours * 12
    order = "little" if byte_order == 0 else "big"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    pixels = []
    for y in range(top, bottom):
        row = start + y * stride
        for x in range(left, right):
            value = int.from_bytes(data[row + x * size:row + (x + 1) * size], order)
            pixels.append(tuple((value & m) >> s for m, s in zip(masks, shifts)))
    return Image(right - left, bottom - top, pixels)


def mismatches(actual, expected, masked=()):
    """Pixels that differ, outside the masked rectangles (left, top, right, bottom)."""
    if (actual.width, actual.height) != (expected.width, expected.height):
        return -1
    count = 0
    for y in range(expected.height):
        for x in range(expected.width):
            if any(l <= x < r and t <= y < b for l, t, r, b in masked):
                continue
            count += actual.at(x, y) != expected.at(x, y)
    return count


def cancel_frame(strip, background, rect, frame):
    """Cancel's frame as the button draws it: the strip, its key colour showing the dialog's
    background beneath."""
    left, top, right, bottom = rect
    pixels = []
    for y in range(bottom - top):
        for x in range(right - left):
            p = strip.at(frame * FRAME_WIDTH + x, y)
            pixels.append(background.at(left + x, top + y) if p == KEY else p)
    return Image(right - left, bottom - top, pixels)


def main():
    parser = argparse.ArgumentParser()
    for name in ("emulator", "program", "reference", "background", "cancel_strip", "work",
                 "windows_dir"):
        parser.add_argument("--" + name.replace("_", "-"), required=True)
    args = parser.parse_args()

    display = os.environ.get("DISPLAY", "")
    display_file = os.path.join(args.windows_dir, "display")
    if os.path.exists(display_file):
        display = open(display_file).read().strip()
    reference = read_png(args.reference)
    background = read_bmp(args.background)
    strip = read_bmp(args.cancel_strip)

    os.makedirs(args.work, exist_ok=True)
    for name in ("layout.txt", "iconic.txt"):
        if os.path.exists(os.path.join(args.work, name)):
            os.remove(os.path.join(args.work, name))
    folder = "Z:" + os.path.abspath(args.work).replace("/", "\\")
    program = subprocess.Popen([args.emulator, args.program, folder])
    failures = []

    def wait_for(what, check, limit=60):
        deadline = time.monotonic() + limit
        while True:
            result = check()
            if result is True:
                return True
            if time.monotonic() > deadline or program.poll() is not None:
                failures.append("%s: %s" % (what, result))
                return False
            time.sleep(0.1)

    def xdotool(*words):
        subprocess.run(["xdotool"] + [str(w) for w in words], check=True,
                       env=dict(os.environ, DISPLAY=display))

    try:
        layout_path = os.path.join(args.work, "layout.txt")
        if not wait_for("the dialog's layout", lambda: os.path.exists(layout_path) or "none"):
            return report(failures)
        layout = {}
        for line in open(layout_path):
            name, *numbers = line.split()
            layout[name] = tuple(int(n) for n in numbers)
        wl, wt, wr, wb = layout["window"]
        status_lines = (layout[STATUS_FIRST], layout[STATUS_SECOND])

        def window():
            return screenshot(display, wl, wt, wr, wb)

        def looks_like_reference():
            n = mismatches(window(), reference, status_lines)
            return True if n == 0 else "%d pixels differ" % n

        composed = cancel_frame(strip, background, layout[CANCEL], 0)
        if mismatches(composed, reference.crop(*layout[CANCEL])) != 0:
            failures.append("Cancel's normal frame composed here is not the reference's")
        if not wait_for("the dialog on the screen is the reference picture",
                        looks_like_reference):
            window_now = window()
            print("window %dx%d at %d,%d" % (window_now.width, window_now.height, wl, wt))
            return report(failures)

        def cancel_shows(frame):
            def check():
                expected = cancel_frame(strip, background, layout[CANCEL], frame)
                n = mismatches(window().crop(*layout[CANCEL]), expected)
                return True if n == 0 else "%d pixels differ from frame %d" % (n, frame)
            return check

        cl, ct, cr, cb = layout[CANCEL]
        xdotool("mousemove", wl + (cl + cr) // 2, wt + (ct + cb) // 2)
        wait_for("the pointer over Cancel shows its hover frame", cancel_shows(1))
        xdotool("mousedown", 1)
        wait_for("pressing Cancel shows its pressed frame", cancel_shows(2))
        # Released away from the button, the press is no click.
        xdotool("mousemove", wl + 4, wt + 4)
        xdotool("mouseup", 1)
        wait_for("Cancel let go away from it shows its normal frame", cancel_shows(0))

        ml, mt, mr, mb = layout[MINIMISE]
        xdotool("mousemove", wl + (ml + mr) // 2, wt + (mt + mb) // 2)
        xdotool("click", 1)
        iconic = os.path.join(args.work, "iconic.txt")
        wait_for("the minimise button minimises the window",
                 lambda: os.path.exists(iconic) or "not minimised")
        try:
            code = program.wait(timeout=60)
            if code != 0:
                failures.append("dialog_look.exe ended with %d" % code)
        except subprocess.TimeoutExpired:
            failures.append("dialog_look.exe did not end after it was minimised")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    return report(failures)


def report(failures):
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("the dialog looks as on Linux, and its buttons work")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
