#!/usr/bin/env bash
# Builds the demonstration (preset demo, in build-demo/) and runs it: on a Raspberry Pi against
# the real panel, with the program that fits the board; everywhere else on the emulated Pi, whose
# panel is shown in a live window (where there is a display) and saved as PNG pictures.
# On a Pi: lcd_demo_kernel (the kernel's devices, no root) on a Pi 5, 500 or CM5, whose RP1 chip
# the bcm2835 library cannot drive, and wherever SPI is on (/dev/spidev0.0), since then the
# kernel's SPI driver owns SPI0; otherwise lcd_demo (the bcm2835 library), as root.
# LCD_JOBS caps the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh

# Off a Pi there is no device tree: the shell's own message for the missing file is silenced
# too (a redirection that fails reports before the command's 2>/dev/null applies).
model=$( { tr -d '\0' </proc/device-tree/model; } 2>/dev/null || true)
on_pi=0
case "$model" in "Raspberry Pi"*) on_pi=1 ;; esac
program=lcd_demo
case "$model" in
  "Raspberry Pi 5"* | "Raspberry Pi 500"* | "Raspberry Pi Compute Module 5"*) program=lcd_demo_kernel ;;
  *) [ -e /dev/spidev0.0 ] && program=lcd_demo_kernel ;;
esac

tools/setup.sh build
[ $on_pi -eq 1 ] || tools/setup.sh window   # the emulator's live window
preset_build demo

# The program reads ./pic/LCD_2inch.bmp, so it runs from the folder that holds pic/.
cd build-demo/bin
if [ $on_pi -eq 1 ]; then
  echo "demo: $model: $program" >&2
  if [ $program = lcd_demo_kernel ] || [ "$(id -u)" -eq 0 ]; then exec ./$program; fi
  exec sudo ./lcd_demo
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
