#!/usr/bin/python3
"""Makes assets/fonts/wiblet-japanese.ttf: the few Japanese glyphs of the menu and the about box, cut
from Droid Sans Fallback (Apache License 2.0, Debian's fonts-droid-fallback) with fontTools, so that
the Linux program shows its captions also where no Japanese font is installed.

    scripts/make-menu-font.py [SOURCE_FONT]
    scripts/make-menu-font.py --check     (status 1 when the font lacks a caption's character)

The characters are every one beyond ASCII in the string literals of src/menu and src/figure. The
font is renamed "Wiblet Japanese" (family and full name), so that it never stands in for the
whole font where that is installed. Run it again whenever a caption changes; the test
resources.CarriedFont (--check) says when it is due.
"""

import glob
import os
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"
TARGET = os.path.join(ROOT, "assets", "fonts", "wiblet-japanese.ttf")
FAMILY = "Wiblet Japanese"


def caption_characters():
    characters = set()
    for pattern in ("src/menu/*.cpp", "src/figure/*.cpp"):
        for path in sorted(glob.glob(os.path.join(ROOT, pattern))):
            text = open(path, encoding="utf-8").read()
            for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', text):
                characters.update(c for c in literal if ord(c) > 0x7F)
    return sorted(characters)


def check():
    cmap = TTFont(TARGET).getBestCmap()
    missing = [c for c in caption_characters() if ord(c) not in cmap]
    if missing:
        print("%s lacks %s: run scripts/make-menu-font.py" % (TARGET, "".join(missing)))
        return 1
    return 0


def main():
    if sys.argv[1:] == ["--check"]:
        return check()
    source = sys.argv[1] if len(sys.argv) > 1 else SOURCE
    characters = caption_characters()
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.hinting = False
    options.desubroutinize = True
    font = subset.load_font(source, options)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in characters])
    subsetter.subset(font)
    for record in font["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = FAMILY
        elif record.nameID == 6:
            record.string = FAMILY.replace(" ", "")
        elif record.nameID == 3:
            record.string = FAMILY + " (a subset of Droid Sans Fallback)"
    # NOTE: no time of its own in the file, so that every run of one source gives the same bytes.
    font["head"].created = font["head"].modified = 0
    os.makedirs(os.path.dirname(TARGET), exist_ok=True)
    font.save(TARGET, reorderTables=True)
    missing = [c for c in characters if ord(c) not in TTFont(TARGET).getBestCmap()]
    print("%s: %d characters: %s" % (TARGET, len(characters), "".join(characters)))
    if missing:
        print("the source font lacks: " + "".join(missing))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
