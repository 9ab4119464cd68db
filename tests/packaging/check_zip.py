#!/usr/bin/env python3
"""Makes the ZIP of a Windows build with CPack in a temporary folder and checks it:

    check_zip.py WINDOWS_BUILD_DIR VERSION SOURCE_DIR

- Wiblet-<version>-win64.zip holds, at its top and nothing else, Wiblet.exe (a Windows executable
  whose header carries no time but the release's), README.txt, LICENSE.txt and CHANGELOG.txt;
- the three texts have CRLF line ends only; LICENSE.txt and CHANGELOG.txt are the repository's
  LICENSE and CHANGELOG.md; README.txt is for users of the program: what it is, how to run and end
  it, where its settings go, how to remove it, and not a word about building it;
- a second ZIP made a few seconds later is byte for byte the first.

Prints what is wrong and exits 1.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

TEXTS = ("CHANGELOG.txt", "LICENSE.txt", "README.txt")


def main():
    build, version, source = sys.argv[1:4]
    config = os.path.join(build, "CPackConfig.cmake")
    if not os.path.exists(config):
        print("no Windows build at %s (cmake --preset windows-cross && cmake --build --preset windows-cross)" % build)
        return 1
    with tempfile.TemporaryDirectory(prefix="wiblet-zip-") as out:
        problems = check_package(config, version, source, out)
    for text in problems:
        print(text)
    return 1 if problems else 0


def make_zip(config, out):
    environment = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
    return subprocess.run(["cpack", "-G", "ZIP", "--config", config, "-B", out], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, env=environment)


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def check_readme(text, problems):
    for part, what in (("Wiblet.exe", "the program's name"), ("droplets", "what the program is"),
                       ("Double-click Wiblet.exe", "how to run it"), ("終了", "how to end it"),
                       ("%APPDATA%\\Wiblet\\Wiblet.ini", "where the settings go"),
                       ("beside Wiblet.exe", "where a portable copy keeps its settings"),
                       ("Removing it", "how to remove it")):
        if part not in text:
            problems.append("README.txt does not say %s (%r)" % (what, part))
    for word in ("cmake", "build", "compile", "mingw", "git ", "./run", "./test", "apt-get", "@"):
        if word in text.lower():
            problems.append("README.txt speaks of building: %r" % word)


def release_epoch_of(config):
    """The $SOURCE_DATE_EPOCH the build gives cpack."""
    text = open(os.path.join(os.path.dirname(config), "CPackProject.cmake")).read()
    return int(re.search(r'SOURCE_DATE_EPOCH\} "(\d+)"', text).group(1))


def check_package(config, version, source, out):
    release_epoch = release_epoch_of(config)
    made = make_zip(config, out)
    path = os.path.join(out, "Wiblet-%s-win64.zip" % version)
    if made.returncode != 0 or not os.path.exists(path):
        return ["cpack made no %s:\n%s" % (path, made.stdout)]
    problems = []
    with zipfile.ZipFile(path) as archive:
        names = sorted(info.filename for info in archive.infolist() if not info.is_dir())
        if names != sorted(TEXTS + ("Wiblet.exe",)):
            return ["the ZIP holds %s" % names]
        program = archive.read("Wiblet.exe")
        if program[:2] != b"MZ":
            problems.append("Wiblet.exe is no Windows executable")
        else:
            # The time of the link would make every build another one: none, or the release's.
            header, = struct.unpack_from("<I", program, 0x3C)
            stamp, = struct.unpack_from("<I", program, header + 8)
            if stamp != 0 and stamp != release_epoch:
                problems.append("Wiblet.exe carries a time of its own (%d), not the release's (%d)" % (stamp, release_epoch))
        for name in TEXTS:
            data = archive.read(name)
            if re.search(rb"(?<!\r)\n", data) or re.search(rb"\r(?!\n)", data):
                problems.append("%s has line ends other than CRLF" % name)
        for inside, outside in (("LICENSE.txt", "LICENSE"), ("CHANGELOG.txt", "CHANGELOG.md")):
            if archive.read(inside) != crlf(open(os.path.join(source, outside), "rb").read()):
                problems.append("%s is not the repository's %s with CRLF line ends" % (inside, outside))
        readme = archive.read("README.txt").decode("utf-8-sig")
        check_readme(readme, problems)
        if version not in readme:
            problems.append("README.txt names no version " + version)

    time.sleep(1.5)
    again = os.path.join(out, "again")
    make_zip(config, again)
    second = os.path.join(again, os.path.basename(path))
    if not os.path.exists(second) or open(second, "rb").read() != open(path, "rb").read():
        problems.append("a second ZIP of the same build is not byte for byte the first")
    return problems


if __name__ == "__main__":
    sys.exit(main())
