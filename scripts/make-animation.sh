#!/usr/bin/env bash
# Records the README's animation of the stream, docs/stream.gif: the real Linux program on a
# private X server with no window manager, a few seconds of ffmpeg's x11grab, put on the blue of
# the README's screenshot and made a GIF of few colours. Installs what it lacks with apt-get and
# builds the program first.
#
#   scripts/make-animation.sh [output.gif]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/stream.gif}
out=$(realpath -m "$out")

width=640 height=400 fps=10
start_after=1.5 seconds=8   # the first droplet comes out after 1.65 s

needed=(ffmpeg xvfb)
missing=()
for p in "${needed[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = "installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y "${missing[@]}"
fi

scripts/deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux --target wiblet -j "$(nproc)"

work=$(mktemp -d)
cleanup() {
  kill $(jobs -p) 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of its own, with the figure at the right of the picture (540, 42 pixels: 15 twips each)
# and the normal amount of 80 droplets.
cp build/linux/src/platform/qt/wiblet "$work/wiblet"
printf '[LOCATION]\r\nX=8100\r\nY=630\r\n[Option]\r\nNYOU=1\r\n' >"$work/Wiblet.ini"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

HOME="$work" XDG_RUNTIME_DIR="$work" "$work/wiblet" >"$work/wiblet.log" 2>&1 &
sleep "$start_after"
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -framerate "$fps" -video_size "${width}x${height}" \
  -i "$DISPLAY" -t "$seconds" -c:v ffv1 "$work/stream.mkv"  # lossless, so that colours stay exact

# The empty screen is black, which nothing of the program's is: it becomes the desktop's blue.
# Few colours, no dithering: the ground, the figure's greys and the droplets.
ffmpeg -loglevel error -y -i "$work/stream.mkv" -filter_complex \
  "color=c=0x3c6e91:s=${width}x${height}:r=${fps}[ground];[0:v]colorkey=0x000000:0.01:0[shown];
   [ground][shown]overlay=shortest=1:format=rgb,format=rgb24,split[a][b];[a]palettegen=max_colors=16[p];[b][p]paletteuse=dither=none" \
  -loop 0 "$out"
echo "$out: $(stat -c %s "$out") bytes"
