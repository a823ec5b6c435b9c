#!/usr/bin/env bash
# Builds the demonstration and runs it: on a Raspberry Pi against the real panel (as root),
# everywhere else on the emulated Pi, whose panel is saved as PNG pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build

on_pi=0
if grep -qs "Raspberry Pi" /proc/device-tree/model; then on_pi=1; fi

cmake -S . -B build -DLCD_TESTS=OFF -DLCD_BENCHMARKS=OFF >/dev/null
targets=(lcd_demo_emu)
[ $on_pi -eq 1 ] && targets+=(lcd_demo)
cmake --build build -j "$(nproc)" --target "${targets[@]}"

# The program reads ./pic/LCD_2inch.bmp, so it runs from the folder that holds pic/.
cd build/bin
if [ $on_pi -eq 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then exec ./lcd_demo; else exec sudo ./lcd_demo; fi
fi

rm -rf frames && mkdir frames
picture="$PWD/emulated-panel.png"
BCM2835_EMU_PNG="$picture" BCM2835_EMU_PNG_FRAMES="$PWD/frames" BCM2835_EMU_REPORT=1 ./lcd_demo_emu
echo
echo "The emulated panel's last picture: $picture"
echo "Every frame the program sent:      $PWD/frames/frame-*.png"
