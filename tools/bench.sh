#!/usr/bin/env bash
# Our speed against the peer (a Python panel library composing with Pillow and converting with
# numpy), in one run: builds the benchmarks (Release), runs them and the peer side by side,
# counts instructions per pixel with callgrind, shows the emulator's bus-time report for the
# demonstration, and prints every figure with the ratios against the targets.
#   tools/bench.sh
# BENCH_BUILD names the build folder (default build-bench); BENCH_REPETITIONS the repetitions
# of every timed job (default 20); BENCH_MIN_TIME the seconds each repetition lasts at least
# (default 0.1). A missed target is printed, not an error: the exit status is 0 unless
# something failed to build or run.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=$(realpath -m "${BENCH_BUILD:-build-bench}")
reps=${BENCH_REPETITIONS:-20}
min_time=${BENCH_MIN_TIME:-0.1}
tools/setup.sh build valgrind peer

# The tests are left out: they are not measured, and some trip a false warning of GCC 12 at -O3.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DLCD_BENCHMARKS=ON -DLCD_TESTS=OFF -DLCD_HARDWARE=OFF >/dev/null
cmake --build "$dir" -j 4 --target bench_scene bench_bmp bench_paint bench_emulator bench_lcd_display \
  pixel_probe lcd_demo_emu >/dev/null
bin=$dir/bin

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

gbench() {   # <program> <filter> <json>
  "$bin/$1" --benchmark_filter="$2" --benchmark_repetitions="$reps" --benchmark_min_time="$min_time" \
    --benchmark_format=json --benchmark_out_format=json --benchmark_out="$3" >/dev/null
}
echo "bench: our benchmarks ($reps repetitions each)"
(cd "$bin" && gbench bench_scene 'BM_SceneDraw' "$out/scene.json")
(cd "$bin" && gbench bench_bmp 'BM_ReadBmpRgb' "$out/bmp.json")
gbench bench_paint 'BM_SetPixel/(0|270)$|BM_Clear270' "$out/paint.json"
gbench bench_lcd_display 'BM_LCD_Display_NoBus' "$out/lcd.json"
gbench bench_emulator 'BM_Frame' "$out/emulator.json"

echo "bench: the peer"
# numpy is measured as it runs for a user: without the OpenBLAS overrides this workplace sets
# on some processors (they slow numpy down; neither is used by the conversion's kernels).
env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 benchmarks/peer/peer_bench.py \
  --picture pic/LCD_2inch.bmp --image-source app/image.cpp --repetitions "$reps" \
  --min-time "$min_time" --dump "$out" >"$out/peer.json"

# Same job, same result: the peer's decoded picture must be our frame buffer byte for byte.
"$bin/pixel_probe" bmp pic/LCD_2inch.bmp "$out/ours-bmp.rgb565"
if ! cmp -s "$out/ours-bmp.rgb565" "$out/peer-bmp.rgb565"; then
  echo "bench: the peer's decoded picture differs from GUI_ReadBmp_RGB's frame" >&2
  exit 1
fi

echo "bench: instructions per pixel (callgrind)"
counts=()
# Instructions executed inside the function named, callees included; a pass's steady cost is
# the count of two passes less the count of one.
callgrind_total() {   # <function> <probe arguments...>
  local fn=$1
  shift
  valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$fn(*" \
    --callgrind-out-file="$out/callgrind.out" "$bin/pixel_probe" "$@" 2>"$out/callgrind.log"
  sed -n 's/^totals: *//p' "$out/callgrind.out"
}
count() {   # <label> <function> <pixels> <job> <rotation>
  local label=$1 fn=$2 pixels=$3 job=$4 rotation=$5 one two
  one=$(callgrind_total "$fn" "$job" "$rotation" 1)
  two=$(callgrind_total "$fn" "$job" "$rotation" 2)
  [ -n "$one" ] && [ -n "$two" ] || { echo "bench: no callgrind total for $label" >&2; cat "$out/callgrind.log" >&2; exit 1; }
  echo "  valgrind --tool=callgrind --collect-atstart=no --toggle-collect='$fn(*' pixel_probe $job $rotation 1|2:" \
    "$one, $two"
  counts+=("$label=$((two - one))/$pixels")
}
count "Paint_SetPixel rotation 0" Paint_SetPixel 76800 setpixel 0
count "Paint_SetPixel rotation 270" Paint_SetPixel 76800 setpixel 270
count "Paint_Clear rotation 0" Paint_Clear 76800 clear 0
count "Paint_Clear rotation 270" Paint_Clear 76800 clear 270
echo

/usr/bin/python3 benchmarks/peer/summary.py --peer "$out/peer.json" \
  --gbench "$out/scene.json" "$out/bmp.json" "$out/paint.json" "$out/lcd.json" "$out/emulator.json" \
  --callgrind "${counts[@]}"

echo
echo "The demonstration's frames on the bus (emulator, BCM2835_EMU_REPORT=1):"
for board in pi1b pi3b pi4b; do
  (cd "$bin" && BCM2835_EMU_REPORT=1 BCM2835_EMU_FAST=1 BCM2835_EMU_PNG= BCM2835_EMU_BOARD=$board \
    ./lcd_demo_emu 2>&1 >/dev/null | grep '^bcm2835-emu: frame' | sed 's/^/  /')
done
