#!/usr/bin/env bash
# Makes the README's pictures from the real Linux program, all on the same desktop (a private X
# server of 800 x 500 pixels, the blue of the README, no window manager) and each from a fresh
# start (no settings file: the figure in the middle of the screen, the little amount of 40
# droplets, stick mode off):
#   docs/screenshot.png  the figure and its stream, a frame of the recording below;
#   docs/stream.gif      the whole stream at the program's 20 frames a second, from before the
#                        first droplet to the last one, the figure's shiver included;
#   docs/menu.png        the figure with its menu and the amount submenu open, as a fresh start
#                        shows them.
# Installs what it lacks with apt-get and builds the program first.
#
#   scripts/make-pictures.sh [output folder, default docs]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs}")
mkdir -p "$out"

width=800 height=500 fps=20 ground=3c6e91
seconds=25   # longer than any stream of 40 droplets on this screen; the still end is cut off

needed=(ffmpeg xvfb xdotool x11-utils imagemagick)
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

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
# The desktop: a window of the colour over the whole screen, below everything the program shows.
# NOTE: a colour given to the root window (xsetroot, display -window root) does not last on Xvfb:
# what a menu uncovers comes back black.
convert -size "${width}x${height}" "xc:#$ground" "$work/ground.png"
display -geometry "${width}x${height}+0+0" -borderwidth 0 -title desktop "$work/ground.png" &
for _ in $(seq 100); do xdotool search --name '^desktop$' >/dev/null 2>&1 && break; sleep 0.1; done

# A fresh start of a copy of its own: no Wiblet.ini beside it, a home of its own.
start_fresh() {
  rm -rf "$work/copy" && mkdir -p "$work/copy/home" && chmod 700 "$work/copy/home"
  cp build/linux/src/platform/qt/wiblet "$work/copy/wiblet"
  HOME="$work/copy/home" XDG_RUNTIME_DIR="$work/copy/home" "$work/copy/wiblet" >"$work/wiblet.log" 2>&1 &
  program=$!
  for _ in $(seq 100); do xdotool search --name '^Wiblet$' >/dev/null 2>&1 && break; sleep 0.1; done
}
stop() {
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
}

# The stream: recorded losslessly from the start, so that colours stay exact and still frames are
# equal; the first droplet comes out after 1.65 s.
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -framerate "$fps" -video_size "${width}x${height}" \
  -i "$DISPLAY" -t "$seconds" -c:v ffv1 "$work/stream.mkv" &
recorder=$!
sleep 0.5
start_fresh
wait "$recorder"
stop
# Where it ends: the last frame that differs from the still picture the stream leaves, and one
# second of that picture after it.
ffmpeg -loglevel error -i "$work/stream.mkv" -f framemd5 - | grep -v '^#' | awk -F', *' '{print $6}' >"$work/sums"
last=$(tail -n1 "$work/sums")
moving=$(grep -vn "^$last\$" "$work/sums" | tail -n1 | cut -d: -f1)
frames=$((moving + fps))
ffmpeg -loglevel error -y -i "$work/stream.mkv" -frames:v "$frames" -filter_complex \
  "split[a][b];[a]palettegen=max_colors=16:stats_mode=full[p];[b][p]paletteuse=dither=none" \
  -loop 0 "$out/stream.gif"
# The screenshot: a frame of the full arc, 60 % into the stream.
ffmpeg -loglevel error -y -i "$work/stream.mkv" -vf "select=eq(n\,$((moving * 3 / 5)))" -frames:v 1 \
  "$work/screenshot.png"
convert "$work/screenshot.png" -colors 16 +dither "PNG8:$out/screenshot.png"

# The menu: right-click on the figure, then down to the amount item and into its submenu.
start_fresh
read -r fx fy fw fh < <(xdotool search --name '^Wiblet$' getwindowgeometry --shell %@ 2>/dev/null |
  awk -F= '/^X=/{x=$2}/^Y=/{y=$2}/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2; if (w > 1 && w < 100) {print x, y, w, h; exit}}')
xdotool mousemove $((fx + fw / 2)) $((fy + fh / 2))
sleep 0.3
xdotool click 3
sleep 1
xdotool key Down Down Right
sleep 1
import -window root "$work/menu-screen.png"
stop
# The figure and the menus, cut out with a margin of the desktop around them.
left=$((fx - 16)) top=$((fy - 16))
convert "$work/menu-screen.png" -crop "$((width - left))x$((height - top))+${left}+${top}" +repage \
  -fuzz 2% -trim +repage -bordercolor "#$ground" -border 16 -colors 32 +dither "PNG8:$out/menu.png"

for f in screenshot.png menu.png stream.gif; do
  echo "$out/$f: $(identify -format '%wx%h' "$out/$f[0]") $(stat -c %s "$out/$f") bytes"
done
echo "stream.gif: $frames frames at $fps a second"
