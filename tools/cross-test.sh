#!/usr/bin/env bash
# Builds the project for the Raspberry Pi's own architectures with Debian's cross compilers and
# runs the whole test suite of each under qemu's user-mode emulation.
#   tools/cross-test.sh              both: arm64 (64-bit Raspberry Pi OS) and armhf (32-bit)
#   tools/cross-test.sh arm64        one of them
# Each build also links the hardware program lcd_demo against that architecture's real
# libbcm2835.a; it is checked, never run. Build folders: build-arm64/ and build-armhf/, or
# <LCD_CROSS_BUILD_PREFIX><arch> when that is set (e.g. LCD_CROSS_BUILD_PREFIX=/tmp/build-cross-).
# LCD_JOBS caps the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh

arches=("$@")
[ ${#arches[@]} -eq 0 ] && arches=(arm64 armhf)
for arch in "${arches[@]}"; do
  case "$arch" in
    arm64|armhf) ;;
    *) echo "cross-test: unknown architecture '$arch' (arm64 or armhf)" >&2; exit 2 ;;
  esac
done

tools/setup.sh build cross

declare -A MACHINE=([arm64]=AArch64 [armhf]=ARM)
# A string that only the real library's start-up code holds: proof that lcd_demo carries the
# real libbcm2835 and not the emulated Pi.
real_library_mark=/proc/device-tree/soc/ranges

started=$SECONDS
failed=()
for arch in "${arches[@]}"; do
  dir="${LCD_CROSS_BUILD_PREFIX:-build-}$arch"
  t0=$SECONDS
  cmake --preset "$arch" -B "$dir" >/dev/null
  cmake --build "$dir" -j "$LCD_JOBS"
  t1=$SECONDS

  demo="$dir/bin/lcd_demo"
  if [ ! -x "$demo" ]; then
    echo "cross-test: $arch: $demo was not built (is libbcm2835-dev:$arch installed?)" >&2
    exit 1
  fi
  machine=$(readelf -h "$demo" | sed -n 's/^ *Machine: *//p')
  if [ "$machine" != "${MACHINE[$arch]}" ]; then
    echo "cross-test: $arch: $demo is built for '$machine', not ${MACHINE[$arch]}" >&2
    exit 1
  fi
  if ! grep -q -a -F "$real_library_mark" "$demo"; then
    echo "cross-test: $arch: $demo does not contain the real libbcm2835" >&2
    exit 1
  fi

  # What a Pi user installs: the program with its picture folder beside it.
  prefix=$(mktemp -d)
  cmake --install "$dir" --prefix "$prefix" >/dev/null
  installed="$prefix/lib/lcd2inch"
  if ! cmp -s "$demo" "$installed/lcd_demo" || ! cmp -s pic/LCD_2inch.bmp "$installed/pic/LCD_2inch.bmp"; then
    echo "cross-test: $arch: cmake --install did not put lcd_demo and pic/ into $installed" >&2
    exit 1
  fi
  rm -rf "$prefix"

  # The stop-signal sweeps (a Ctrl-C at each of forty instants of a run, a minute under qemu)
  # exercise the same signal paths on both architectures: arm64 runs them, armhf, whose 32-bit
  # time and sizes are what it adds, runs everything else.
  skip=()
  [ "$arch" = armhf ] && skip=(-E 'EveryInstant')
  # A failing suite does not keep the other architecture's from running: one run shows both.
  status=0
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$LCD_JOBS" "${skip[@]}" || status=$?
  t2=$SECONDS
  echo "cross-test: $arch: build $((t1 - t0)) s, tests $((t2 - t1)) s$([ $status -eq 0 ] || echo ", tests FAILED")"
  [ $status -eq 0 ] || failed+=("$arch")
done
echo "cross-test: ${arches[*]}: $((SECONDS - started)) s in all${failed[*]:+; failed: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
