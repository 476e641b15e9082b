#!/usr/bin/python3
"""Writes the Song face the programs' dialogs ask for ("宋体", SimSun) for a Wine prefix.

A Chinese Windows has SimSun, whose cell is exactly its em: at 9 points (12 pixels) it is 12
pixels high and its Latin letters 6 wide, so a dialog in it has base units of 6 x 12, and its
controls sit where the templates' dialog units put them on the players' machines. Wine has
no such font and falls back on AR PL UMing, whose line is 13 pixels at that size, and moves
every control. This takes AR PL UMing CN from Debian's fonts-arphic-uming, gives it the cell
of its own design em (its typographic ascender and descender, which add up to the em) and
the names SimSun and 宋体, and writes it as one TrueType file.

    song_face.py OUTPUT.ttf

Needs python3-fonttools (run with Debian's own python3).
"""
import sys

from fontTools.ttLib import TTCollection

SOURCE = "/usr/share/fonts/truetype/arphic/uming.ttc"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: song_face.py OUTPUT.ttf")
    collection = TTCollection(SOURCE)
    font = next(f for f in collection.fonts if f["name"].getDebugName(1) == "AR PL UMing CN")
    os2, hhea = font["OS/2"], font["hhea"]
    ascent, descent = os2.sTypoAscender, -os2.sTypoDescender
    if ascent + descent != font["head"].unitsPerEm:
        sys.exit("song_face.py: the font's design em is not its ascender and descender")
    os2.usWinAscent, os2.usWinDescent = ascent, descent
    os2.sTypoLineGap = 0
    hhea.ascent, hhea.descent, hhea.lineGap = ascent, -descent, 0

    names = font["name"]
    names.names = []
    for language, family in ((0x409, "SimSun"), (0x804, "宋体")):
        names.setName(family, 1, 3, 1, language)
        names.setName("Regular", 2, 3, 1, language)
        names.setName(family, 4, 3, 1, language)
    names.setName("SimSun", 6, 3, 1, 0x409)
    names.setName("Made from AR PL UMing CN (Arphic Public License) for tests under Wine",
                  5, 3, 1, 0x409)
    font.save(sys.argv[1])


if __name__ == "__main__":
    main()
