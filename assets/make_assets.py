#!/usr/bin/env python3
"""Writes the pictures of Wiblet: figure.bmp (the statue figure), wiblet.ico (the about box and program icon) and
icons/wiblet-N.png (the Linux desktop's icons, N = 16, 32, 48, 64, 128, 256) and icons/wiblet.svg (the scalable
one: the whole figure, a square for each pixel).

The art is kept here as character maps so that it can be edited by hand; run this script again afterwards and
commit the files it writes beside itself. Standard library only, and the output is byte-for-byte deterministic
(no time stamps, nothing taken from the machine).

The figure's outline is not free: the figure window is cut by a fixed table of rectangles
(src/figure/mod_RGN_Data.cpp), so the script checks the map against a copy of that table and refuses to
write a picture that would show a key-colour pixel or lose a figure pixel. It also holds the colour counts and
the rule that the outline (every figure pixel with a key-colour 4-neighbour) is mid grey but for one
highlight pixel.

The desktop icons are the figure enlarged pixel for pixel (every pixel a square of whole pixels) by the largest
factor that fits, centred on a transparent square; where the whole figure does not fit at all (16 and 32 pixels),
its head does.

Usage: python3 make_assets.py [output-directory]   (default: the directory of this script)
"""

import os
import struct
import sys
import zlib

# --- figure ------------------------------------------------------------------------------------------------

FIGURE_WIDTH = 18
FIGURE_HEIGHT = 49

# '.' key colour (cut away by the window's outline), 'W' body, 'G' outline and inner lines, 'L' shading.
FIGURE_COLOURS = {
    ".": (255, 0, 255),
    "W": (255, 255, 255),
    "G": (128, 128, 128),
    "L": (192, 192, 192),
}

# Row 0 is the top row. A boy in profile facing left on a small plinth; his hands at rows 31-32 are the spout.
FIGURE = [
    "..................",  # 0
    "..................",  # 1
    "........GGG.......",  # 2
    ".......GWWWGG.....",  # 3
    ".....GGWWGWWWG....",  # 4
    "....GWWGWWWGWLG...",  # 5
    "...GWGWWWGWWGLG...",  # 6
    "...GWWWGWWGWWLLGG.",  # 7
    "...GGGWWWWWWGWLLG.",  # 8
    "...GWWWWWWWGGWWLG.",  # 9
    "..GWGWWWWWGWWGWLG.",  # 10
    "..GWWWWWWWGWGWLLG.",  # 11
    "...GWWWWWWWGGWLG..",  # 12
    "...GGGWWWWWWWLLG..",  # 13
    "...GWWWWWWWWWLLG..",  # 14
    "....GWWWWWWWLLG...",  # 15
    ".....GGWWWWLLG....",  # 16
    ".......GWWLLG.....",  # 17
    "......GWWWWLLG....",  # 18
    ".....GWWWWGWLLG...",  # 19
    ".....GWWWWGLWLG...",  # 20
    "....GWWWWWGLWLG...",  # 21
    "....GWWWWWGLWLG...",  # 22
    "....GWWWWGLWLG....",  # 23
    "...GWWWWWGLWLG....",  # 24
    "...GWGWWGLWWLG....",  # 25
    "...GWWWWGLWLG.....",  # 26
    "...GWWWGLWWLG.....",  # 27
    "...GWWGLWWLG......",  # 28
    "...GWGLWWWWLG.....",  # 29
    "..GWGLWWWWLLG.....",  # 30
    ".WWGLWWWWWLLG.....",  # 31
    ".GGGWWWWWWLLG.....",  # 32
    "..GGWWWWWGLLG.....",  # 33
    "....GWWWGWLG......",  # 34
    "...GWWWWGWLG......",  # 35
    "...GWWWWGLG.......",  # 36
    "...GWWWGLG........",  # 37
    "...GWWWGLG........",  # 38
    "....GWWGLG........",  # 39
    "....GWWGWLG.......",  # 40
    ".....GWWGWLG......",  # 41
    "......GWWGWLG.....",  # 42
    "......GWWGWLG.....",  # 43
    ".....GWWWGWLG.....",  # 44
    "...GGGGGGGGGG.....",  # 45
    "..GWWWWWWWLLG.....",  # 46
    "..GGGGGGGGGG......",  # 47
    "..................",  # 48
]

# The outline of the figure window, left, top, right, bottom (right and bottom exclusive); must match the table
# in src/figure/mod_RGN_Data.cpp.
OUTLINE = [
    (8, 2, 11, 3), (7, 3, 13, 4), (5, 4, 14, 5), (4, 5, 15, 6), (3, 6, 15, 7), (3, 7, 17, 10),
    (2, 10, 17, 12), (3, 12, 16, 15), (4, 15, 15, 16), (5, 16, 14, 17), (7, 17, 13, 18), (6, 18, 14, 19),
    (5, 19, 15, 21), (4, 21, 15, 23), (4, 23, 14, 24), (3, 24, 14, 26), (3, 26, 13, 28), (3, 28, 12, 29),
    (3, 29, 13, 30), (2, 30, 13, 31), (1, 31, 13, 33), (2, 33, 13, 34), (4, 34, 12, 35), (3, 35, 12, 36),
    (3, 36, 11, 37), (3, 37, 10, 39), (4, 39, 10, 40), (4, 40, 11, 41), (5, 41, 12, 42), (6, 42, 13, 44),
    (5, 44, 13, 45), (3, 45, 13, 46), (2, 46, 13, 47), (2, 47, 12, 48),
]

FIGURE_COUNTS = {".": 425, "W": 226, "G": 163, "L": 68}
FIGURE_EDGE_PIXELS = 107  # figure pixels with a key-colour 4-neighbour
FIGURE_EDGE_NOT_GREY = 1  # the highlight on the hands

# --- icon --------------------------------------------------------------------------------------------------

ICON_SIZE = 32

# The usual 16-colour palette, red, green, blue; index 0 (black) stands under the transparent pixels.
ICON_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
    (0, 255, 255), (255, 255, 255),
]

# '.' transparent, 'W' white, 'L' light grey, 'D' dark grey; palette index of each.
ICON_INDEX = {".": 0, "W": 15, "L": 7, "D": 8}

# Row 0 is the top row. A statue's head in profile facing left, curly hair, on a short neck and foot.
ICON = [
    "................................",  # 0
    "................................",  # 1
    "................................",  # 2
    ".............DDDDDDDD...........",  # 3
    "...........DDWWWWWWWLDD.........",  # 4
    "..........DWWDDWWDDWWLLD........",  # 5
    ".........DWWWWLWWWLWWWLLD.......",  # 6
    "........DWWDDWWDDWWDDWWLLD......",  # 7
    "........DWWWLDDWLWWWLWWLLD......",  # 8
    ".......DWWWWWWLWWDDWWDDWLLD.....",  # 9
    ".......DDDDDDWWWWWLWWWLWLLD.....",  # 10
    ".......DWWWWWDDDWWWWWDDWLLD.....",  # 11
    "......DWLLLLWWWWDDWDWWLWLLD.....",  # 12
    "......DWWDDLWWWDWWDDWWWDDLD.....",  # 13
    ".....DWWWWLWWWWDLLLDWDDWLLD.....",  # 14
    "....DWWWWWWWWWWDLWLDWWLWLLD.....",  # 15
    "....DDWWWWWWWWWWWWDDWWWDDD......",  # 16
    "......DLLWWWWWWWDDWDWDDLLD......",  # 17
    "......DWWWWWWWWWWLWDWWLLLD......",  # 18
    ".......DDDWWWWWWLWWWDWLLD.......",  # 19
    "......DWWWWWWWWLWWWWWDDLD.......",  # 20
    ".......DLLWWWWLWWWWWWLLD........",  # 21
    ".......DWWWWLLWWWWWWWLLD........",  # 22
    "........DDLLWWWWWWWWLLD.........",  # 23
    "..........DDWWWWWWWWLLD.........",  # 24
    "............DWWWWWWLLD..........",  # 25
    "............DWWWWWWLLD..........",  # 26
    "............DWWWWWWLLD..........",  # 27
    "..........DDWWLLLLLLLLDD........",  # 28
    ".........DDDDDDDDDDDDDDDD.......",  # 29
    "................................",  # 30
    "................................",  # 31
]


def fail(message):
    sys.exit("make_assets.py: " + message)


def check_figure():
    if len(FIGURE) != FIGURE_HEIGHT or any(len(row) != FIGURE_WIDTH for row in FIGURE):
        fail("figure map must be %d rows of %d characters" % (FIGURE_HEIGHT, FIGURE_WIDTH))
    inside = [[False] * FIGURE_WIDTH for _ in range(FIGURE_HEIGHT)]
    for left, top, right, bottom in OUTLINE:
        for y in range(top, bottom):
            for x in range(left, right):
                inside[y][x] = True
    counts = {}
    for y, row in enumerate(FIGURE):
        for x, ch in enumerate(row):
            if ch not in FIGURE_COLOURS:
                fail("figure pixel %d,%d: unknown colour %r" % (x, y, ch))
            if (ch != ".") != inside[y][x]:
                fail("figure pixel %d,%d does not follow the outline table" % (x, y))
            counts[ch] = counts.get(ch, 0) + 1
    if counts != FIGURE_COUNTS:
        fail("figure colour counts %s, expected %s" % (sorted(counts.items()), sorted(FIGURE_COUNTS.items())))

    def is_key(x, y):
        return not (0 <= x < FIGURE_WIDTH and 0 <= y < FIGURE_HEIGHT) or FIGURE[y][x] == "."

    edge = [FIGURE[y][x] for y in range(FIGURE_HEIGHT) for x in range(FIGURE_WIDTH)
            if FIGURE[y][x] != "." and any(is_key(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))]
    not_grey = sum(1 for ch in edge if ch != "G")
    if len(edge) != FIGURE_EDGE_PIXELS or not_grey != FIGURE_EDGE_NOT_GREY:
        fail("figure edge: %d pixels, %d not grey" % (len(edge), not_grey))


def figure_bmp():
    stride = (FIGURE_WIDTH * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(FIGURE):  # bottom-up
        line = bytearray()
        for ch in row:
            r, g, b = FIGURE_COLOURS[ch]
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        pixels += line
    offset = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    # 2835 pixels per metre = 72 dots per inch; nothing reads it.
    info_header = struct.pack("<IiiHHIIiiII", 40, FIGURE_WIDTH, FIGURE_HEIGHT, 1, 24, 0, len(pixels),
                              2835, 2835, 0, 0)
    return file_header + info_header + bytes(pixels)


def check_icon():
    if len(ICON) != ICON_SIZE or any(len(row) != ICON_SIZE for row in ICON):
        fail("icon map must be %d rows of %d characters" % (ICON_SIZE, ICON_SIZE))
    for y, row in enumerate(ICON):
        for x, ch in enumerate(row):
            if ch not in ICON_INDEX:
                fail("icon pixel %d,%d: unknown colour %r" % (x, y, ch))


def icon_ico():
    xor_stride = (ICON_SIZE * 4 + 31) // 32 * 4
    and_stride = (ICON_SIZE + 31) // 32 * 4
    xor_rows = bytearray()
    and_rows = bytearray()
    for row in reversed(ICON):  # bottom-up, both planes
        line = bytearray(xor_stride)
        mask = bytearray(and_stride)
        for x, ch in enumerate(row):
            index = ICON_INDEX[ch]
            line[x // 2] |= index << 4 if x % 2 == 0 else index
            if ch == ".":
                mask[x // 8] |= 0x80 >> (x % 8)  # 1: the screen shows through
        xor_rows += line
        and_rows += mask
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in ICON_PALETTE)
    # The height counts both planes, XOR above AND.
    info_header = struct.pack("<IiiHHIIiiII", 40, ICON_SIZE, ICON_SIZE * 2, 1, 4, 0,
                              len(xor_rows) + len(and_rows), 0, 0, 0, 0)
    image = info_header + palette + bytes(xor_rows) + bytes(and_rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry_offset = len(directory) + 16
    entry = struct.pack("<BBBBHHII", ICON_SIZE, ICON_SIZE, len(ICON_PALETTE), 0, 1, 4, len(image), entry_offset)
    return directory + entry + image


# --- desktop icons ------------------------------------------------------------------------------------------

DESKTOP_ICON_SIZES = (16, 32, 48, 64, 128, 256)
HEAD_ROWS = 16  # the figure's top rows that hold its head and neck


def figure_pixels(rows):
    """The figure's visible pixels cut to their bounding box (None for transparent), its top `rows` rows only."""
    cells = [(x, y) for y, row in enumerate(FIGURE) for x, ch in enumerate(row) if ch != "."]
    left = min(x for x, _ in cells)
    top = min(y for _, y in cells)
    right = max(x for x, _ in cells) + 1
    bottom = min(max(y for _, y in cells) + 1, top + rows)
    return [[FIGURE_COLOURS[FIGURE[y][x]] if FIGURE[y][x] != "." else None for x in range(left, right)]
            for y in range(top, bottom)]


def desktop_icon(size):
    """Rows of RGBA pixels: the figure (or its head) enlarged by the largest whole factor that fits, centred."""
    picture = figure_pixels(FIGURE_HEIGHT)
    if len(picture) > size:
        picture = figure_pixels(HEAD_ROWS)
    height, width = len(picture), len(picture[0])
    scale = min(size // width, size // height)
    if scale < 1:
        fail("the figure's head does not fit a %d pixel icon" % size)
    left = (size - width * scale) // 2
    top = (size - height * scale) // 2
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(height * scale):
        for x in range(width * scale):
            colour = picture[y // scale][x // scale]
            if colour is not None:
                pixels[top + y][left + x] = colour + (255,)
    return pixels


def desktop_icon_svg():
    """The scalable icon: the whole figure, one square per pixel, centred in a square as high as the figure."""
    picture = figure_pixels(FIGURE_HEIGHT)
    height, width = len(picture), len(picture[0])
    left = (height - width) / 2
    paths = {}
    for y, row in enumerate(picture):
        x = 0
        while x < width:
            colour = row[x]
            if colour is None:
                x += 1
                continue
            run = 1
            while x + run < width and row[x + run] == colour:
                run += 1
            paths.setdefault(colour, []).append("M%g %dh%dv1h-%dz" % (left + x, y, run, run))
            x += run
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
             'shape-rendering="crispEdges">' % (height * 4, height * 4, height, height),
             '  <title>Wiblet</title>']
    for colour in sorted(paths):
        lines.append('  <path fill="#%02x%02x%02x" d="%s"/>' % (colour + ("".join(paths[colour]),)))
    lines.append("</svg>")
    return ("\n".join(lines) + "\n").encode("ascii")


def png(pixels):
    """An 8-bit RGBA PNG of the rows, no filter, no ancillary chunks."""
    height, width = len(pixels), len(pixels[0])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8 bits, RGBA, deflate, no filter, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    check_figure()
    check_icon()
    outputs = [("figure.bmp", figure_bmp()), ("wiblet.ico", icon_ico())]
    outputs += [(os.path.join("icons", "wiblet-%d.png" % size), png(desktop_icon(size))) for size in DESKTOP_ICON_SIZES]
    outputs.append((os.path.join("icons", "wiblet.svg"), desktop_icon_svg()))
    os.makedirs(os.path.join(out_dir, "icons"), exist_ok=True)
    for name, data in outputs:
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
