#!/usr/bin/env bash
# Builds the demonstration and runs it: on a Raspberry Pi against the real panel (as root),
# everywhere else on the emulated Pi, whose panel is saved as a PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh build
cmake -S . -B build -DLCD_TESTS=OFF -DLCD_BENCHMARKS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target lcd_demo_emu $( [ -f /proc/device-tree/model ] && grep -q "Raspberry Pi" /proc/device-tree/model 2>/dev/null && echo lcd_demo )
cd build/bin
if [ -f /proc/device-tree/model ] && grep -q "Raspberry Pi" /proc/device-tree/model 2>/dev/null && [ -x ./lcd_demo ]; then
  exec sudo ./lcd_demo
fi
picture="$PWD/emulated-panel.png"
BCM2835_EMU_PNG="$picture" ./lcd_demo_emu
echo "The emulated panel's last picture is in $picture"
