#!/usr/bin/env bash
# The installed package as a user meets it: cmake --install into a scratch prefix of the test
# build (preset test, in build/, which tools/test.sh builds and tests, so CI builds it once),
# then, outside the source tree, a C++ program built with the
# CMake package and a C program built with pkg-config, each against the shared and the static
# libraries, on the emulated Pi and over the kernel backend under lcd2inch-emulate, all leaving
# the same picture; the installed programs run from /; nothing installed names the source
# tree; and a project that takes this one in with add_subdirectory gets the libraries and
# nothing else, without bcm2835.h.
# LCD_JOBS caps the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
source_dir=$PWD

tools/setup.sh build test window
preset_build test >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install build --prefix "$prefix" >/dev/null
fail() { echo "package-check: $*" >&2; exit 1; }

for f in include/lcd2inch/{GUI_Paint.h,GUI_BMPfile.h,fonts.h,DEV_Config.h,LCD_2inch.h} \
         lib/liblcd2inch-{paint,kernel,emulated}.{a,so,so.0} \
         lib/pkgconfig/lcd2inch-{paint,kernel,emulated}{,-static}.pc lib/cmake/lcd2inch/lcd2inchConfig.cmake \
         bin/lcd2inch-{emulate,demo-emu,demo-kernel,sysmon-emu,sysmon-kernel} lib/lcd2inch/libkernel_emu.so \
         share/lcd2inch/pic/LCD_2inch.bmp share/man/man1/lcd2inch-{emulate,demo-emu,demo-kernel,sysmon-emu,sysmon-kernel}.1; do
  [ -e "$prefix/$f" ] || fail "cmake --install did not install $f"
done
soname=$(readelf -d "$prefix/lib/liblcd2inch-paint.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = liblcd2inch-paint.so.0 ] || fail "liblcd2inch-paint.so has the SONAME '$soname', not liblcd2inch-paint.so.0"
# (Text files: the CMake package, pkg-config files, scripts, units. The test build's programs
# carry debugging information, which names the sources wherever they were built.)
if grep -rlIF "$source_dir" "$prefix" >/dev/null; then
  fail "installed files name the source tree: $(grep -rlIF "$source_dir" "$prefix" | tr '\n' ' ')"
fi
echo "package-check: installed headers, shared and static libraries, CMake package, pkg-config files, programs, pages"

# The package moves with its folder: everything is found relative to it.
mv "$prefix" "$work/moved"
prefix=$work/moved
picture=$prefix/share/lcd2inch/pic/LCD_2inch.bmp
run_dir=$work/run
mkdir -p "$run_dir"
emulated() {   # <png> <command...>
  local png=$1
  shift
  (cd "$run_dir" && BCM2835_EMU_FAST=1 BCM2835_EMU_STRICT=1 BCM2835_EMU_PNG="$png" \
    LD_LIBRARY_PATH="$prefix/lib" "$@") >"$png.out" 2>&1 || { cat "$png.out"; fail "$* failed on the emulated Pi"; }
}

# The C++ program with the CMake package, shared and static; the C one with pkg-config, both.
cp -r examples/package/cpp "$work/cpp"
for variant in emulated:OFF kernel:OFF emulated:ON kernel:ON; do
  backend=${variant%:*} static=${variant#*:}
  build=$work/cpp-$backend-$static
  cmake -S "$work/cpp" -B "$build" -DCMAKE_PREFIX_PATH="$prefix" -DLCD2INCH_BACKEND=$backend \
    -DLCD2INCH_STATIC=$static >"$build.log" || { cat "$build.log"; fail "the CMake package did not configure"; }
  cmake --build "$build" >>"$build.log" || { cat "$build.log"; fail "hello.cpp did not build ($backend, static $static)"; }
done
readelf -d "$work/cpp-emulated-OFF/hello" | grep -q 'NEEDED.*liblcd2inch-paint.so.0' ||
  fail "lcd2inch::paint did not link the shared library"
! readelf -d "$work/cpp-emulated-ON/hello" | grep -q 'NEEDED.*liblcd2inch' ||
  fail "lcd2inch::paint-static linked a shared library of ours"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Wpedantic -Werror examples/package/c/hello.c -o "$work/hello-c" \
  $(pkg-config --cflags --libs lcd2inch-paint lcd2inch-emulated)
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Wpedantic -Werror examples/package/c/hello.c -o "$work/hello-c-static" \
  $(pkg-config --cflags --libs lcd2inch-paint-static lcd2inch-emulated-static)
emulated "$work/cpp.png" "$work/cpp-emulated-OFF/hello" "$picture"
emulated "$work/cpp-static.png" "$work/cpp-emulated-ON/hello" "$picture"
emulated "$work/c.png" "$work/hello-c" "$picture"
emulated "$work/c-static.png" "$work/hello-c-static" "$picture"
emulated "$work/kernel.png" "$prefix/bin/lcd2inch-emulate" "$work/cpp-kernel-OFF/hello" "$picture"
emulated "$work/kernel-static.png" "$prefix/bin/lcd2inch-emulate" "$work/cpp-kernel-ON/hello" "$picture"
for png in cpp-static c c-static kernel kernel-static; do
  cmp -s "$work/cpp.png" "$work/$png.png" || fail "the picture of $png differs from the shared C++ program's"
done
echo "package-check: C++ (CMake) and C (pkg-config) programs, shared and static, both backends, leave the same picture"

# The installed programs, started from / with no picture folder there.
for program in lcd2inch-demo-emu "lcd2inch-emulate lcd2inch-demo-kernel"; do
  # shellcheck disable=SC2086
  (cd / && PATH=$prefix/bin:$PATH BCM2835_EMU_FAST=1 BCM2835_EMU_STRICT=1 \
    BCM2835_EMU_PNG="$work/demo.png" $program >"$work/demo.out" 2>&1) || { cat "$work/demo.out"; fail "$program failed"; }
done
echo "package-check: the installed demonstrations run from /"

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
