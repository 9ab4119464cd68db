#!/usr/bin/env python3
"""Makes the DEB of a Linux build with CPack in a temporary folder and checks it:

    check_deb.py BUILD_DIR VERSION SOURCE_DIR

- its name is wiblet_<version>_<architecture>.deb;
- Depends names the package of every shared library the program links (as the program's ELF header lists
  them) and Qt's platform plugins, which Qt loads at run time;
- the control file's fields: Package, Version, Architecture, Maintainer, Section, Priority, Homepage,
  Installed-Size, a Description whose lines fit 80 columns;
- it holds the program, stripped (no symbol table, no debug sections), the desktop entry, the icons, the
  metainfo, the compressed manual page, and the copyright file and changelog Debian asks for, the
  changelog's lines within 80 columns;
- lintian reports no tag at all, with --pedantic (so neither hardening-no-bindnow nor
  hardening-no-fortify-functions);
- the packaged program names neither the source folder nor the build folder, which another build of the
  same commit has elsewhere;
- a second DEB made a few seconds later is byte for byte the first (without $SOURCE_DATE_EPOCH from
  outside: the build's own release time counts).

Prints what is wrong and exits 1.
"""

import gzip
import io
import os
import re
import subprocess
import sys
import tempfile
import tarfile
import time


def run(command):
    environment = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=environment)


def make_deb(build, out):
    return run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out])


def main():
    build, version, source = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="wiblet-deb-") as out:
        problems = check_package(build, version, source, out)
    for text in problems:
        print(text)
    return 1 if problems else 0


def check_package(build, version, source, out):
    problems = []
    made = make_deb(build, out)
    architecture = run(["dpkg", "--print-architecture"]).stdout.strip()
    deb = os.path.join(out, "wiblet_%s_%s.deb" % (version, architecture))
    if made.returncode != 0 or not os.path.exists(deb):
        return ["cpack made no %s:\n%s" % (deb, made.stdout)]

    fields = run(["dpkg-deb", "-f", deb]).stdout
    depends = re.search(r"^Depends: (.*)$", fields, re.M)
    depended = {part.strip().split(" ")[0] for part in depends.group(1).split(",")} if depends else set()
    program = os.path.join(build, "src", "platform", "qt", "wiblet")
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run(["readelf", "-d", program]).stdout)
    if not needed:
        problems.append("readelf finds no shared library in " + program)
    for soname in needed:
        owners = run(["dpkg", "-S", "*/" + soname]).stdout
        packages = {line.split(":")[0] for line in owners.splitlines() if ":" in line}
        if not packages & depended:
            problems.append("%s (of %s) is not in Depends: %s" % (soname, ", ".join(sorted(packages)), depended))
    if "qt6-qpa-plugins" not in depended:
        problems.append("Depends lacks qt6-qpa-plugins, Qt's X11 platform plugin")
    for field in ("Package: wiblet", "Version: " + version, "Architecture: " + architecture, "Maintainer: ",
                  "Section: x11", "Priority: optional", "Homepage: https://", "Installed-Size: ", "Description: "):
        if not re.search("^" + re.escape(field), fields, re.M):
            problems.append("the control file lacks " + field)
    for line in fields.splitlines():
        if len(line) > 80 and not re.match(r"(Depends|Recommends|Suggests): ", line):
            problems.append("a control line is longer than 80 columns: " + line)

    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        names = {member.name.lstrip("./") for member in archive.getmembers() if member.isfile()}
        for name in ("usr/bin/wiblet", "usr/share/applications/wiblet.desktop",
                     "usr/share/icons/hicolor/256x256/apps/wiblet.png", "usr/share/man/man6/wiblet.6.gz",
                     "usr/share/doc/wiblet/copyright", "usr/share/doc/wiblet/changelog.gz"):
            if name not in names:
                problems.append("the package lacks " + name)
        if not any(name.startswith("usr/share/metainfo/") for name in names):
            problems.append("the package holds no metainfo")
        if "usr/share/doc/wiblet/changelog.gz" in names:
            changelog = gzip.decompress(archive.extractfile("./usr/share/doc/wiblet/changelog.gz").read()).decode()
            if not changelog.startswith("wiblet (%s) " % version):
                problems.append("the changelog does not begin with %s:\n%s" % (version, changelog[:200]))
            for line in changelog.splitlines():
                if len(line) > 80:
                    problems.append("a changelog line is longer than 80 columns: " + line)
        if "usr/bin/wiblet" in names:
            packaged = archive.extractfile("./usr/bin/wiblet").read()
            for folder in (os.path.realpath(source), os.path.realpath(build)):
                if folder.encode() in packaged:
                    problems.append("the packaged program names the folder " + folder)
            with tempfile.NamedTemporaryFile() as program_file:
                program_file.write(packaged)
                program_file.flush()
                sections = run(["readelf", "-S", "-W", program_file.name]).stdout
                for section in (".symtab", ".debug_info", ".debug_line", ".comment"):
                    if re.search(r"\s" + re.escape(section) + r"\s", sections):
                        problems.append("the packaged program is not stripped: it has " + section)
        if "usr/share/doc/wiblet/copyright" in names:
            copyright_text = archive.extractfile("./usr/share/doc/wiblet/copyright").read().decode()
            if "Permission is hereby granted" not in copyright_text:
                problems.append("the copyright file holds no licence")

    lintian = run(["lintian", "--pedantic", "--info", "--display-experimental", "--fail-on", "error,warning,info,pedantic",
                   deb])
    tags = [line for line in lintian.stdout.splitlines() if re.match(r"[EWIPXO]: ", line)]
    if lintian.returncode != 0 or tags:
        problems.append("lintian --pedantic: status %d\n%s" % (lintian.returncode, lintian.stdout))

    # NOTE: cpack stamps the archives with the time unless told otherwise; a second later a package
    # made from the time would differ.
    time.sleep(1.5)
    again = os.path.join(out, "again")
    make_deb(build, again)
    second = os.path.join(again, os.path.basename(deb))
    if not os.path.exists(second) or open(second, "rb").read() != open(deb, "rb").read():
        problems.append("a second DEB of the same build is not byte for byte the first")
    return problems


if __name__ == "__main__":
    sys.exit(main())
