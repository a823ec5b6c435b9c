#!/usr/bin/env bash
# Our speed against the peer (a Python panel library composing with Pillow and converting with
# numpy): builds the benchmarks (CMake preset bench, Release, in build-bench/), runs them and
# the peer in turn for several rounds, checks that the peer's decoded picture is our frame
# buffer byte for byte, and prints every figure with its target, best of all rounds. Ends with
# status 1 when a target is missed. Also shows the emulator's bus-time report of the
# demonstration.
#   tools/bench.sh           the full run: targets enforced
#   tools/bench.sh --short   one quick round (few repetitions, tiny minimum times): every figure
#                            computed and printed, the byte-for-byte check made, targets shown
#                            but not enforced, since a shared machine is too noisy for them
# BENCH_ROUNDS (default 5) rounds; BENCH_REPETITIONS (default 5) repetitions of every job in a
# round; BENCH_MIN_TIME (default 0.05) seconds each repetition lasts at least. LCD_JOBS build
# jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

enforce=() python_short=()
rounds=${BENCH_ROUNDS:-5}
reps=${BENCH_REPETITIONS:-5}
min_time=${BENCH_MIN_TIME:-0.05}
case "${1:-}" in
  "") ;;
  --short) enforce=(--no-enforce) rounds=1 reps=2 min_time=0.001 python_short=(--short) ;;
  *) echo "usage: tools/bench.sh [--short]" >&2; exit 2 ;;
esac
jobs=${LCD_JOBS:-$(nproc)}

tools/setup.sh build peer python
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$jobs" >/dev/null
bin=$PWD/build-bench/bin

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

gbench() {   # <program> <json>
  "$bin/$1" --benchmark_repetitions="$reps" --benchmark_min_time="$min_time" \
    --benchmark_format=json --benchmark_out_format=json --benchmark_out="$2" >/dev/null
}
peer() {   # <json> [--dump DIR]
  # numpy is measured as it runs for a user: without the OpenBLAS overrides this workplace sets
  # on some processors (they slow numpy down; neither is used by the conversion's kernels).
  local json=$1
  shift
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 benchmarks/peer/peer_bench.py \
    --picture pic/LCD_2inch.bmp --image-source app/image.cpp --repetitions "$reps" \
    --min-time "$min_time" "$@" >"$json"
}

gbench_files=() peer_files=()
for round in $(seq 1 "$rounds"); do
  echo "bench: round $round of $rounds ($reps repetitions of each job)"
  for program in bench_scene bench_bmp bench_paint bench_lcd_display bench_emulator; do
    (cd "$bin" && gbench "$program" "$out/$program-$round.json")
    gbench_files+=("$out/$program-$round.json")
  done
  if [ "$round" -eq 1 ]; then
    peer "$out/peer-$round.json" --dump "$out"
  else
    peer "$out/peer-$round.json"
  fi
  peer_files+=("$out/peer-$round.json")
done

# Same job, same result: the peer's decoded picture must be our frame buffer byte for byte.
"$bin/pixel_probe" bmp pic/LCD_2inch.bmp "$out/ours-bmp.rgb565"
if ! cmp -s "$out/ours-bmp.rgb565" "$out/peer-bmp.rgb565"; then
  echo "bench: the peer's decoded picture differs from GUI_ReadBmp_RGB's frame" >&2
  exit 1
fi
echo "bench: the peer's decoded picture equals GUI_ReadBmp_RGB's frame byte for byte"
echo

status=0
/usr/bin/python3 benchmarks/peer/summary.py --rounds "$rounds" "${enforce[@]}" --gbench "${gbench_files[@]}" \
  --peer "${peer_files[@]}" || status=$?

echo
echo "The demonstration's frames on the bus (emulator, BCM2835_EMU_REPORT=1):"
for board in pi1b pi3b pi4b; do
  (cd "$bin" && BCM2835_EMU_REPORT=1 BCM2835_EMU_FAST=1 BCM2835_EMU_PNG= BCM2835_EMU_BOARD=$board \
    ./lcd_demo_emu 2>&1 >/dev/null | grep '^bcm2835-emu: frame' | sed 's/^/  /')
done

echo
echo "From Python, on the emulator's kernel front (benchmarks/python/python_bench.py):"
if [ -d build-bench/python/lcd2inch ]; then
  PYTHONPATH=$PWD/build-bench/python LCD_KERNEL_FRONT=$PWD/build-bench/emulator/libkernel_emu.so \
    BCM2835_EMU_PNG= BCM2835_EMU_FAST=1 env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE \
    /usr/bin/python3 benchmarks/python/python_bench.py "${python_short[@]}" | sed 's/^/  /' || status=1
else
  echo "  left out: this build has no Python module (tools/setup.sh python)"
fi
exit "$status"
