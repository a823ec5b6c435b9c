#!/usr/bin/env bash
# Builds that no test run makes, checked the way users will meet them:
#   1. everything in Release with clang, warnings as errors (GCC's warnings, which depend on
#      the optimisation, are errors in the test build at -O2 and the benchmarks' at -O3, which
#      CI builds already: a third GCC build would only repeat them);
#   2. a plain configure for each Pi architecture with nothing but the toolchain file: an
#      optional part whose dependency the target lacks is left out, never a failure (built
#      and tested by tools/cross-test.sh);
#   3. a machine with none of the optional dependencies: the paint library and the fonts still
#      configure and build, and asking for a part that needs a missing library stops the
#      configure with the message that says what to install;
#   4. the Pi presets README gives (kernel, hardware) install completely into an empty prefix,
#      checked as the suite checks its own build (tests/install/install_check.cmake).
# LCD_JOBS caps the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh

tools/setup.sh build test release cross window
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

preset_build release-clang >/dev/null
echo "build-check: preset release-clang built"

# Configured and generated only: the same sources for these targets are built, with warnings
# as errors, and tested under qemu by tools/cross-test.sh, so building them again here would
# only double the longest builds of a CI run.
for arch in aarch64-linux-gnu arm-linux-gnueabihf; do
  cmake -S . -B "$work/plain-$arch" --toolchain "cmake/$arch.cmake" >"$work/plain-$arch.log"
  echo "build-check: plain configure with cmake/$arch.cmake:" \
    "$(grep -c 'left out:' "$work/plain-$arch.log") part(s) left out"
  grep 'left out:' "$work/plain-$arch.log" | sed 's/^/  /'
done

# Every system prefix hidden from the find commands: no bcm2835.h, no GoogleTest, no Google
# Benchmark, no libpng, no zlib, no SDL2.
bare=(-DCMAKE_IGNORE_PREFIX_PATH="/;/usr;/usr/local")
cmake -S . -B "$work/bare" "${bare[@]}" >"$work/bare.log"
cmake --build "$work/bare" -j "$LCD_JOBS" --target paint fonts >/dev/null
for part in LCD_EMULATOR LCD_HARDWARE LCD_TESTS LCD_BENCHMARKS LCD_WINDOW; do
  grep -q "^-- $part left out: " "$work/bare.log" || {
    echo "build-check: without its dependencies $part was not left out with a message" >&2
    cat "$work/bare.log" >&2
    exit 1
  }
done
echo "build-check: paint and fonts build with no optional dependency installed"
if cmake -S . -B "$work/bare-hardware" "${bare[@]}" -DLCD_HARDWARE=ON >"$work/bare-hardware.log" 2>&1; then
  echo "build-check: LCD_HARDWARE=ON configured without libbcm2835" >&2
  exit 1
fi
grep -q "libbcm2835 not found: lcd_demo, the program for a real Pi, needs the" \
  "$work/bare-hardware.log" || {
  echo "build-check: asking for lcd_demo without libbcm2835 did not say what to install" >&2
  cat "$work/bare-hardware.log" >&2
  exit 1
}
echo "build-check: asking for lcd_demo without libbcm2835 stops with what to install"

for preset in kernel hardware; do
  preset_build "$preset" >/dev/null
  cmake -DBUILD_DIR="$PWD/build-$preset" -DPREFIX="$work/install-$preset" -DBINDIR=bin -DMANDIR=share/man \
    -DSYSTEMD_ANALYZE="$(command -v systemd-analyze || true)" \
    -P tests/install/install_check.cmake >"$work/install-$preset.log" 2>&1 || {
    cat "$work/install-$preset.log" >&2; echo "build-check: preset $preset does not install completely" >&2; exit 1; }
  echo "build-check: preset $preset installs completely: $(sed -n 's/^-- //p' "$work/install-$preset.log")"
done
