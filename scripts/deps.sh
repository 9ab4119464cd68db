#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Wiblet. Fast when nothing is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config git clang-format
  # unit tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # the Linux program
  qt6-base-dev qt6-qpa-plugins libgl-dev libx11-dev libxext-dev libxtst-dev libx11-xcb-dev libxcb1-dev libxcb-shape0-dev
  libxcb-xfixes0-dev libxcb-composite0-dev
  # the Windows program
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  # running both on a private X server
  xvfb xauth openbox xdotool x11-utils x11-xserver-utils imagemagick wine wine64
  # compositing managers for the end-to-end tests and the benchmark's composited run (mutter --x11 in a
  # D-Bus session of its own); the tests ask them whether they have redirected the screen, and read
  # what the X server tells them is damaged
  picom libxcomposite-dev libxdamage-dev
  # the window managers and the panel the end-to-end tests run the programs under (their own session bus)
  i3-wm xfwm4 kwin-x11 mutter fluxbox icewm tint2 dbus-daemon
  # the benchmark's terminals under the stream (--under xterm)
  xterm
  # the about box's and the menu's Japanese captions
  fonts-ipafont-mincho fonts-ipafont-gothic
  # scripts/make-menu-font.py: the Japanese glyphs the Linux program carries, cut from this font
  fonts-droid-fallback python3-fonttools
  # the end-to-end tests read the about box's notice back as text
  tesseract-ocr tesseract-ocr-eng
  # the install tree and the packages: CPack's DEB (dpkg-shlibdeps), their checks
  python3 dpkg-dev lintian desktop-file-utils appstream man-db groff-base
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != "installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# apt's own progress lines show what it is doing; another install running at the same time is
# waited for (up to ten minutes) instead of failing at once. NOTE: the frontend is passed through
# env, since sudo drops the caller's environment.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
"${sudo[@]}" "${apt[@]}" update
"${sudo[@]}" "${apt[@]}" install -y "${missing[@]}"
