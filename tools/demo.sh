#!/usr/bin/env bash
# Builds the demonstration (preset demo, in build-demo/) and runs it: on a Raspberry Pi against
# the real panel (as root), everywhere else on the emulated Pi, whose panel is shown in a live
# window (where there is a display) and saved as PNG pictures.
# LCD_JOBS caps the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh

on_pi=0
if tr -d '\0' </proc/device-tree/model 2>/dev/null | grep -q "^Raspberry Pi"; then on_pi=1; fi

tools/setup.sh build
[ $on_pi -eq 1 ] || tools/setup.sh window   # the emulator's live window
preset_build demo

# The program reads ./pic/LCD_2inch.bmp, so it runs from the folder that holds pic/.
cd build-demo/bin
if [ $on_pi -eq 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then exec ./lcd_demo; else exec sudo ./lcd_demo; fi
fi

rm -rf frames && mkdir frames
picture="$PWD/emulated-panel.png"
# The live window where there is a display to show it on, kept a few seconds after the end;
# the window and the pictures turned to landscape, as the scene is drawn.
view=""
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && view=window
BCM2835_EMU_VIEW=$view BCM2835_EMU_VIEW_ROTATE=90 BCM2835_EMU_VIEW_HOLD=5 \
  BCM2835_EMU_PNG="$picture" BCM2835_EMU_PNG_FRAMES="$PWD/frames" BCM2835_EMU_PNG_ROTATE=90 \
  BCM2835_EMU_REPORT=1 ./lcd_demo_emu
echo
echo "The emulated panel's last picture: $picture"
echo "A picture after every write:       $PWD/frames/frame-*.png"
