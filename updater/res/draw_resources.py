#!/usr/bin/python3
"""Draws the updater's and the launcher's images.

The images are committed, so a build never needs this script; run it after changing a
picture here (it needs Debian's python3-pil and fonts-arphic-uming):

    updater/res/draw_resources.py

Sizes and layouts are fixed by the code that uses them: the background is 368 x 91 with the
two empty tracks at (10, 35) and (10, 51); the fill and the track are 346 x 12; the button
strips hold five frames side by side (normal, hovered, pressed, disabled, unused).
"""
import os
import struct

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
LAUNCHER_RES = os.path.join(HERE, "..", "..", "launcher", "res")
FONT = "/usr/share/fonts/truetype/arphic/uming.ttc"

TRACK_W, TRACK_H = 346, 12
TRACK_POSITIONS = [(10, 35), (10, 51)]


def font(size):
    return ImageFont.truetype(FONT, size)


def rounded_bar(fill, outline, highlight):
    """A rounded bar of the track's size; the highlight gives it some depth."""
    # The corners take the dialog's surface colour around the tracks.
    im = Image.new("RGB", (TRACK_W, TRACK_H), (98, 16, 12))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([0, 0, TRACK_W - 1, TRACK_H - 1], radius=5, fill=fill, outline=outline)
    d.line([(5, 2), (TRACK_W - 6, 2)], fill=highlight)
    return im


def fill_image():
    return rounded_bar((245, 170, 30), (120, 20, 10), (255, 225, 120))


def track_image():
    return rounded_bar((62, 62, 62), (30, 30, 30), (82, 82, 82))


def background(track):
    w, h = 368, 91
    im = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(im)
    # A dark red surface, lighter towards the top, with a thin gold frame.
    for y in range(h):
        t = y / (h - 1)
        d.line([(0, y), (w - 1, y)], fill=(int(130 - 60 * t), int(22 - 10 * t), int(18 - 8 * t)))
    d.rectangle([0, 0, w - 1, h - 1], outline=(200, 150, 60))
    d.rectangle([1, 1, w - 2, h - 2], outline=(90, 12, 8))
    d.text((10, 8), "游戏更新", font=font(14), fill=(255, 215, 90))
    d.text((80, 11), "正在为您更新游戏文件", font=font(11), fill=(235, 200, 170))
    for x, y in TRACK_POSITIONS:
        im.paste(track, (x, y))
    return im


def strip(frame_w, frame_h, draw_face):
    """Five frames: normal, hovered (darker), pressed and disabled (lighter, alike), grey."""
    tones = [1.0, 0.8, 1.2, 1.2, None]
    im = Image.new("RGB", (frame_w * 5, frame_h))
    for n, tone in enumerate(tones):
        frame = Image.new("RGB", (frame_w, frame_h))
        draw_face(ImageDraw.Draw(frame), frame_w, frame_h, tone)
        im.paste(frame, (n * frame_w, 0))
    return im


def shade(rgb, tone):
    if tone is None:
        grey = sum(rgb) // 3
        return (grey, grey, grey)
    return tuple(max(0, min(254, int(c * tone))) for c in rgb)


def face(d, w, h, tone, radius):
    # The corners take the dialog's surface colour near the buttons; the strips carry no key
    # colour, so nothing of them is transparent.
    d.rectangle([0, 0, w - 1, h - 1], fill=(96, 16, 12))
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=radius, fill=shade((150, 100, 40), tone),
                        outline=shade((70, 40, 10), tone))
    d.line([(radius, 2), (w - radius - 1, 2)], fill=shade((210, 170, 90), tone))


def cancel_face(d, w, h, tone):
    face(d, w, h, tone, 6)
    f = font(13)
    text = "取消"
    box = d.textbbox((0, 0), text, font=f)
    x = (w - (box[2] - box[0])) // 2 - box[0]
    y = (h - (box[3] - box[1])) // 2 - box[1]
    d.text((x, y), text, font=f, fill=shade((255, 230, 60), tone))


def minimise_face(d, w, h, tone):
    face(d, w, h, tone, 5)
    d.rectangle([9, h // 2 + 2, w - 10, h // 2 + 4], fill=shade((200, 20, 20), tone))


def write_ico(path, im):
    """A 32 x 32 icon with one 32-bit image and its AND mask, the classic layout."""
    im = im.convert("RGBA")
    w, h = im.size
    pixels = im.load()
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            r, g, b, a = pixels[x, y]
            xor += bytes((b, g, r, a))
    mask_row = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(mask_row)
        for x in range(w):
            if pixels[x, y][3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    dib = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    data = dib + xor + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(data), 6 + 16)
    with open(path, "wb") as f:
        f.write(header + entry + data)


def updater_icon():
    im = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse([1, 1, 30, 30], fill=(170, 30, 20, 255), outline=(250, 200, 70, 255), width=2)
    # A downward arrow: fetching the new files.
    d.polygon([(16, 25), (8, 15), (13, 15), (13, 7), (19, 7), (19, 15), (24, 15)],
              fill=(255, 220, 80, 255))
    return im


def launcher_icon():
    im = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([2, 2, 29, 29], radius=6, fill=(30, 90, 160, 255),
                        outline=(250, 200, 70, 255), width=2)
    # A play sign: the launcher starts things.
    d.polygon([(11, 8), (11, 24), (24, 16)], fill=(255, 255, 255, 255))
    return im


def main():
    track = track_image()
    images = {
        "bitmap129_fill.bmp": fill_image(),
        "bitmap130_track.bmp": track,
        "bitmap131_background.bmp": background(track),
        "bitmap132_cancel.bmp": strip(64, 23, cancel_face),
        "bitmap133_minimise.bmp": strip(32, 22, minimise_face),
    }
    for name, im in images.items():
        im.save(os.path.join(HERE, name), "BMP")
    write_ico(os.path.join(HERE, "icon128.ico"), updater_icon())
    os.makedirs(LAUNCHER_RES, exist_ok=True)
    write_ico(os.path.join(LAUNCHER_RES, "icon128.ico"), launcher_icon())


if __name__ == "__main__":
    main()
