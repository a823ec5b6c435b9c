#!/usr/bin/env bash
# A screenshot of the emulator's live window, title bar and all, for the README: the
# demonstration started where it finds no picture file, so that its scene stays on the panel,
# with the window turned to landscape and held after the program ends; taken under Xvfb with
# the openbox window manager once two screenshots in a row agree.
#   tools/readme/window_picture.sh LCD_DEMO_EMU OUTPUT.png
# Needs Xvfb, xwd, xwininfo, xprop, netpbm and openbox (tools/setup.sh screenshot).
set -euo pipefail
demo=$(realpath "$1")
out=$2
work=$(mktemp -d)
pids=()
cleanup() {   # the program first, the X server last
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: the first free number from 90 on.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 720x560x24 -nolisten tcp >"$work/xvfb.log" 2>&1 & pids+=($!)
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 & pids+=($!)
sleep 1

(cd "$work" && exec env -u BCM2835_EMU_BOARD -u BCM2835_EMU_CORE_HZ -u BCM2835_EMU_ISSUE -u BCM2835_EMU_FAIL \
  BCM2835_EMU_FAST=1 BCM2835_EMU_PNG= BCM2835_EMU_VIEW=window BCM2835_EMU_VIEW_ROTATE=90 \
  BCM2835_EMU_VIEW_SCALE=2 BCM2835_EMU_VIEW_HOLD=30 "$demo" >/dev/null 2>"$work/demo.log") & pids+=($!)

title="bcm2835-emu: the panel, 240 x 320"
# The screen (the window's own visual may not be the screen's), cut to the window and its frame.
shot() {
  local x y w h l r t b
  x=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left X: *//p')
  y=$(xwininfo -id "$1" | sed -n 's/^ *Absolute upper-left Y: *//p')
  w=$(xwininfo -id "$1" | sed -n 's/^ *Width: *//p')
  h=$(xwininfo -id "$1" | sed -n 's/^ *Height: *//p')
  IFS=', ' read -r l r t b < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/^.*= //')
  xwd -silent -root | xwdtopnm 2>/dev/null |
    pnmcut -left $((x - l)) -top $((y - t)) -width $((w + l + r)) -height $((h + t + b)) |
    pnmtopng -compression 9 >"$2"
}
window=""
for _ in $(seq 100); do
  window=$(xwininfo -root -tree 2>/dev/null | sed -n "s/^ *\(0x[0-9a-f]*\) \"$title\".*/\1/p")
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "window_picture: the window did not appear" >&2; exit 1; }
shot "$window" "$work/a.png"
for _ in $(seq 50); do
  sleep 0.5
  shot "$window" "$work/b.png"
  if cmp -s "$work/a.png" "$work/b.png"; then
    cp "$work/b.png" "$out"
    exit 0
  fi
  mv "$work/b.png" "$work/a.png"
done
echo "window_picture: the window did not settle" >&2
exit 1
