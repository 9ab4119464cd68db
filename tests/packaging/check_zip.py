#!/usr/bin/env python3
"""Makes the ZIP of a Windows build with CPack in a temporary folder and checks it:

    check_zip.py WINDOWS_BUILD_DIR VERSION SOURCE_DIR

Wiblet-<version>-win64.zip holds Wiblet.exe (a Windows executable), README.md and LICENSE.txt (the
repository's LICENSE), at its top and nothing else. Prints what is wrong and exits 1.
"""

import os
import subprocess
import sys
import tempfile
import zipfile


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


def check_package(config, version, source, out):
    made = subprocess.run(["cpack", "-G", "ZIP", "--config", config, "-B", out], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    path = os.path.join(out, "Wiblet-%s-win64.zip" % version)
    if made.returncode != 0 or not os.path.exists(path):
        return ["cpack made no %s:\n%s" % (path, made.stdout)]
    problems = []
    with zipfile.ZipFile(path) as archive:
        names = sorted(info.filename for info in archive.infolist() if not info.is_dir())
        if names != ["LICENSE.txt", "README.md", "Wiblet.exe"]:
            problems.append("the ZIP holds %s" % names)
        else:
            if archive.read("Wiblet.exe")[:2] != b"MZ":
                problems.append("Wiblet.exe is no Windows executable")
            for inside, outside in (("LICENSE.txt", "LICENSE"), ("README.md", "README.md")):
                if archive.read(inside) != open(os.path.join(source, outside), "rb").read():
                    problems.append("%s is not the repository's %s" % (inside, outside))
    return problems


if __name__ == "__main__":
    sys.exit(main())
