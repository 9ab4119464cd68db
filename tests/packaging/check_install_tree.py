#!/usr/bin/env python3
"""Installs a Linux build with `cmake --install` into a temporary prefix and checks what it put there:

    check_install_tree.py BUILD_DIR FIGURE_BMP VERSION

- exactly the expected files, the program executable;
- each hicolor icon a PNG of exactly its size: the figure of FIGURE_BMP (its key colour magenta cut away) or,
  where the figure cannot fit, its head, enlarged pixel for pixel by the largest whole factor that fits, centred,
  on a transparent background;
- the scalable icon is an SVG of the figure: a square viewBox, a unit square for each of the figure's pixels
  in its colour;
- the desktop entry passes desktop-file-validate, starts `wiblet` with the icon `wiblet` and has Japanese
  Name[ja] and Comment[ja];
- the metainfo passes `appstreamcli validate --no-net` (and the tree `validate-tree`), names the version;
- the manual page renders without a warning and says what the program is.

Prints what is wrong and exits 1; standard library only.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

ICON_SIZES = (16, 32, 48, 64, 128, 256)
HEAD_ROWS = 16  # the figure's top rows that make its head, for the icons the whole figure does not fit
KEY = (255, 0, 255)

problems = []


def problem(text):
    problems.append(text)


def read_bmp(path):
    """Rows (top first) of (r, g, b) of an uncompressed 24-bit bitmap."""
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        raise ValueError("%s is no uncompressed 24-bit bitmap" % path)
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        start = offset + y * stride
        rows.append([(data[start + 3 * x + 2], data[start + 3 * x + 1], data[start + 3 * x]) for x in range(width)])
    return rows if height < 0 else rows[::-1]


def read_png(path):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGB or RGBA PNG, any filter, no interlace."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) & 0xFFFFFFFF != struct.unpack_from(">I", data, pos + 8 + length)[0]:
            raise ValueError("bad CRC in chunk %r" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("not an 8-bit RGB(A) PNG without interlace")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + channels]) + ((255,) if channels == 3 else ())
                     for x in range(width)])
        previous = line
    return width, height, rows


def figure_cut(figure, rows):
    """The figure's visible pixels in their bounding box (None where cut away), its top `rows` rows only."""
    cells = [(x, y) for y, row in enumerate(figure) for x, c in enumerate(row) if c != KEY]
    left, top = min(x for x, _ in cells), min(y for _, y in cells)
    right, bottom = max(x for x, _ in cells) + 1, min(max(y for _, y in cells) + 1, top + rows)
    return [[figure[y][x] if figure[y][x] != KEY else None for x in range(left, right)] for y in range(top, bottom)]


def check_icon(path, size, figure):
    try:
        width, height, pixels = read_png(path)
    except (OSError, ValueError, zlib.error, struct.error, TypeError) as error:
        problem("%s: not a readable PNG (%s)" % (path, error))
        return
    if (width, height) != (size, size):
        problem("%s is %dx%d, not %dx%d" % (path, width, height, size, size))
        return
    picture = figure_cut(figure, len(figure))
    if len(picture) > size:
        picture = figure_cut(figure, HEAD_ROWS)
    h, w = len(picture), len(picture[0])
    scale = min(size // w, size // h)
    left, top = (size - w * scale) // 2, (size - h * scale) // 2
    wrong = []
    for y in range(size):
        for x in range(size):
            inside = left <= x < left + w * scale and top <= y < top + h * scale
            source = picture[(y - top) // scale][(x - left) // scale] if inside else None
            want = (0, 0, 0, 0) if source is None else source + (255,)
            have = pixels[y][x]
            if want != have and not (want[3] == 0 and have[3] == 0):
                wrong.append((x, y, have, want))
    if wrong:
        x, y, have, want = wrong[0]
        problem("%s: %d pixels are not the figure enlarged %d times at %d,%d; first at %d,%d: %s, not %s"
                % (path, len(wrong), scale, left, top, x, y, have, want))


def check_svg(path, figure):
    import xml.etree.ElementTree as ElementTree
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        problem("%s is no XML: %s" % (path, error))
        return
    if root.tag != "{http://www.w3.org/2000/svg}svg":
        problem("%s is no SVG" % path)
        return
    box = [float(v) for v in root.get("viewBox", "").split()]
    if len(box) != 4 or box[2] != box[3]:
        problem("%s has no square viewBox: %s" % (path, root.get("viewBox")))
    wanted = {}
    for row in figure:
        for colour in row:
            if colour != KEY:
                wanted[colour] = wanted.get(colour, 0) + 1
    drawn = {}
    for element in root.iter("{http://www.w3.org/2000/svg}path"):
        fill = element.get("fill", "")
        colour = tuple(int(fill[i:i + 2], 16) for i in (1, 3, 5))
        runs = re.findall(r"M[-0-9.]+ [-0-9.]+h(\d+)v1h-\1z", element.get("d", ""))
        drawn[colour] = drawn.get(colour, 0) + sum(int(n) for n in runs)
    if drawn != wanted:
        problem("%s draws %s pixels of each colour, the figure has %s" % (path, drawn, wanted))


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def main():
    build, figure_bmp, version = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="wiblet-install-") as folder:
        prefix = os.path.join(folder, "usr")
        status, output = run(["cmake", "--install", build, "--prefix", prefix])
        if status != 0:
            print("cmake --install failed:\n" + output)
            return 1
        check_tree(prefix, figure_bmp, version)
    for text in problems:
        print(text)
    return 1 if problems else 0


def check_tree(prefix, figure_bmp, version):
    share = os.path.join(prefix, "share")
    metainfo_dir = os.path.join(share, "metainfo")
    metainfo = [name for name in os.listdir(metainfo_dir)] if os.path.isdir(metainfo_dir) else []
    expected = {"bin/wiblet", "share/applications/wiblet.desktop", "share/man/man6/wiblet.6",
                "share/doc/wiblet/LICENSE", "share/doc/wiblet/CHANGELOG.md"}
    expected |= {"share/icons/hicolor/%dx%d/apps/wiblet.png" % (n, n) for n in ICON_SIZES}
    expected |= {"share/icons/hicolor/scalable/apps/wiblet.svg"}
    expected |= {"share/metainfo/" + name for name in metainfo}
    if len(metainfo) != 1 or not re.fullmatch(r"[a-z0-9]+(\.[a-zA-Z0-9_-]+)+\.metainfo\.xml", metainfo[0]):
        problem("share/metainfo holds %s, not one <reverse-DNS id>.metainfo.xml" % metainfo)
    found = set()
    for folder, _, files in os.walk(prefix):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), prefix))
    for name in sorted(expected - found):
        problem("missing: " + name)
    for name in sorted(found - expected):
        problem("not expected: " + name)
    program = os.path.join(prefix, "bin", "wiblet")
    if os.path.exists(program) and not os.access(program, os.X_OK):
        problem("bin/wiblet is not executable")

    figure = read_bmp(figure_bmp)
    for size in ICON_SIZES:
        path = os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps", "wiblet.png")
        if os.path.exists(path):
            check_icon(path, size, figure)

    svg = os.path.join(share, "icons", "hicolor", "scalable", "apps", "wiblet.svg")
    if os.path.exists(svg):
        check_svg(svg, figure)

    desktop = os.path.join(share, "applications", "wiblet.desktop")
    if os.path.exists(desktop):
        status, output = run(["desktop-file-validate", desktop])
        if status != 0 or output.strip():
            problem("desktop-file-validate: status %d\n%s" % (status, output))
        text = open(desktop, encoding="utf-8").read()
        for line in ("Exec=wiblet", "Icon=wiblet", "Type=Application"):
            if line not in text.splitlines():
                problem("the desktop entry lacks " + line)
        if not re.search(r"^Categories=.*\bAmusement;", text, re.M):
            problem("the desktop entry is not in the category Amusement")
        for key in ("Name[ja]", "Comment[ja]"):
            match = re.search(r"^%s=(.+)$" % re.escape(key), text, re.M)
            if not match or (key == "Comment[ja]" and not re.search(r"[\u3040-\u30ff\u4e00-\u9fff]", match.group(1))):
                problem("the desktop entry has no Japanese " + key)

    for name in metainfo:
        path = os.path.join(metainfo_dir, name)
        status, output = run(["appstreamcli", "validate", "--no-net", path])
        if status != 0:
            problem("appstreamcli validate: status %d\n%s" % (status, output))
        text = open(path, encoding="utf-8").read()
        if '<release version="%s"' % version not in text:
            problem("the metainfo names no release %s" % version)
        if not re.search(r"<screenshot[^>]*>.*<image>https://[^<]+\.png</image>", text, re.S):
            problem("the metainfo has no screenshot")
        if "<launchable type=\"desktop-id\">wiblet.desktop</launchable>" not in text:
            problem("the metainfo does not launch wiblet.desktop")
    status, output = run(["appstreamcli", "validate-tree", "--no-net", prefix])
    if status != 0:
        problem("appstreamcli validate-tree: status %d\n%s" % (status, output))

    manual = os.path.join(share, "man", "man6", "wiblet.6")
    if os.path.exists(manual):
        status, output = run(["groff", "-t", "-man", "-Tutf8", "-ww", "-z", manual])
        if status != 0 or output.strip():
            problem("groff warns about the manual page: status %d\n%s" % (status, output))
        status, output = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", manual])
        if status != 0:
            problem("man cannot render the manual page: status %d\n%s" % (status, output))
        env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="")
        text = subprocess.run(["man", "-l", manual], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, env=env).stdout
        for part in ("wiblet - a little statue", "Wiblet " + version, "--help", "~/.config/wiblet/Wiblet.ini"):
            if part not in text:
                problem("the rendered manual page lacks %r" % part)


if __name__ == "__main__":
    sys.exit(main())
