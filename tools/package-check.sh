#!/usr/bin/env bash
# The installed package as a user meets it: cmake --install into a scratch prefix (preset
# package, in build-package/), then, outside the source tree, a C++ program built with the
# CMake package and a C program built with pkg-config, on the emulated Pi and over the kernel
# backend under lcd2inch-emulate, all leaving the same picture; the installed programs run from
# their own folder; nothing installed names the source tree; and a project that takes this one
# in with add_subdirectory gets the libraries and nothing else, without bcm2835.h.
# LCD_JOBS caps the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
source_dir=$PWD

tools/setup.sh build window
preset_build package >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install build-package --prefix "$prefix" >/dev/null
fail() { echo "package-check: $*" >&2; exit 1; }

for f in include/lcd2inch/{GUI_Paint.h,GUI_BMPfile.h,fonts.h,DEV_Config.h,LCD_2inch.h} \
         lib/liblcd2inch-{paint,kernel,emulated}.a lib/pkgconfig/lcd2inch-{paint,kernel,emulated}.pc \
         lib/cmake/lcd2inch/lcd2inchConfig.cmake bin/lcd2inch-emulate \
         lib/lcd2inch/{lcd_demo_emu,lcd_demo_kernel,sysmon_emu,sysmon_kernel,libkernel_emu.so,pic/LCD_2inch.bmp}; do
  [ -e "$prefix/$f" ] || fail "cmake --install did not install $f"
done
if grep -rlF "$source_dir" "$prefix" >/dev/null; then
  fail "installed files name the source tree: $(grep -rlF "$source_dir" "$prefix" | tr '\n' ' ')"
fi
echo "package-check: installed headers, libraries, CMake package, pkg-config files and programs"

# The package moves with its folder: everything is found relative to it.
mv "$prefix" "$work/moved"
prefix=$work/moved
picture=$prefix/lib/lcd2inch/pic/LCD_2inch.bmp
run_dir=$work/run
mkdir -p "$run_dir"
emulated() {   # <png> <command...>
  local png=$1
  shift
  (cd "$run_dir" && BCM2835_EMU_FAST=1 BCM2835_EMU_STRICT=1 BCM2835_EMU_PNG="$png" "$@") >"$png.out" 2>&1 ||
    { cat "$png.out"; fail "$* failed on the emulated Pi"; }
}

cp -r examples/package/cpp "$work/cpp"
for backend in emulated kernel; do
  cmake -S "$work/cpp" -B "$work/cpp-$backend" -DCMAKE_PREFIX_PATH="$prefix" -DLCD2INCH_BACKEND=$backend \
    >"$work/cpp-$backend.log" || { cat "$work/cpp-$backend.log"; fail "the CMake package did not configure"; }
  cmake --build "$work/cpp-$backend" >>"$work/cpp-$backend.log" || { cat "$work/cpp-$backend.log"; fail "hello.cpp did not build"; }
done
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Wpedantic -Werror examples/package/c/hello.c -o "$work/hello-c" \
  $(pkg-config --cflags --libs lcd2inch-paint lcd2inch-emulated)
emulated "$work/cpp.png" "$work/cpp-emulated/hello" "$picture"
emulated "$work/c.png" "$work/hello-c" "$picture"
emulated "$work/kernel.png" "$prefix/bin/lcd2inch-emulate" "$work/cpp-kernel/hello" "$picture"
cmp -s "$work/cpp.png" "$work/c.png" || fail "the C program's picture differs from the C++ program's"
cmp -s "$work/cpp.png" "$work/kernel.png" || fail "over the kernel backend the picture differs"
echo "package-check: the C++ (CMake) and C (pkg-config) programs and the kernel build leave the same picture"

# The installed programs, started from their own folder as on a Pi.
for program in ./lcd_demo_emu "lcd2inch-emulate ./lcd_demo_kernel"; do
  # shellcheck disable=SC2086
  (cd "$prefix/lib/lcd2inch" && PATH=$prefix/bin:$PATH BCM2835_EMU_FAST=1 BCM2835_EMU_STRICT=1 \
    BCM2835_EMU_PNG="$work/demo.png" $program >"$work/demo.out" 2>&1) || { cat "$work/demo.out"; fail "$program failed"; }
done
echo "package-check: the installed demonstrations run from their folder"

# A parent project with this one as a subdirectory, on a machine without bcm2835.h.
mkdir -p "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(parent CXX)
add_subdirectory("$source_dir" lcd2inch)
add_executable(parent parent.cpp)
target_link_libraries(parent PRIVATE lcd2inch::paint)
CMAKE
cat >"$work/parent/parent.cpp" <<'CPP'
#include <vector>
#include "GUI_Paint.h"
int main() {
  std::vector<uint8_t> frame(240 * 320 * 2);
  Paint_SetQuiet(1);
  Paint_NewImage(frame.data(), 240, 320, ROTATE_0, WHITE);
  Paint_Clear(RED);
  return frame[0] == 0xF8 && frame[1] == 0x00 ? 0 : 1;
}
CPP
cmake -S "$work/parent" -B "$work/parent-build" -DCMAKE_IGNORE_PREFIX_PATH="/;/usr;/usr/local" >"$work/parent.log" ||
  { cat "$work/parent.log"; fail "a parent project could not take the project in"; }
cmake --build "$work/parent-build" -j "$LCD_JOBS" >>"$work/parent.log" || { cat "$work/parent.log"; fail "the parent did not build"; }
"$work/parent-build/parent" || fail "the parent's program did not paint"
targets=$(cmake --build "$work/parent-build" --target help | sed -n 's/^\.\.\. //p')
for unwanted in lcd_demo_emu lcd_demo_kernel sysmon_emu test_paint; do
  ! grep -qx "$unwanted" <<<"$targets" || fail "add_subdirectory gave the parent $unwanted"
done
[ ! -e "$work/parent-build/lcd2inch/bin/pic" ] && [ ! -e "$work/parent-build/bin/pic" ] ||
  fail "add_subdirectory copied pic/ into the parent's build"
echo "package-check: add_subdirectory gives the libraries alone, without bcm2835.h"
