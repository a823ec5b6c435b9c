#!/usr/bin/env bash
# Rewrites the demonstration's reference frames (tests/demo/reference/*.png) from a fresh
# run on the emulated Pi, then the README's pictures from them. Review the change with
# git diff before committing it.
#   tools/update-references.sh [build folder]      default build
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
tools/setup.sh build
cmake -S . -B "$dir" >/dev/null
cmake --build "$dir" -j 4 --target demo_test lcd_demo_emu
LCD_UPDATE_REFERENCES=1 "$dir/bin/demo_test" --gtest_brief=1
tools/readme-images.sh
git status --short tests/demo/reference docs
