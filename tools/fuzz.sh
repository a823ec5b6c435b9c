#!/usr/bin/env bash
# Builds the BMP readers' fuzzers with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each from the committed seeds for a bounded time.
#   tools/fuzz.sh [seconds per reader]     default 60
# FUZZ_BMP_BUILD names the build folder (default build-fuzz-bmp).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
dir=$(realpath -m "${FUZZ_BMP_BUILD:-build-fuzz-bmp}")
tools/setup.sh build fuzz
cmake -S . -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLCD_FUZZ=ON \
  -DLCD_TESTS=OFF -DLCD_BENCHMARKS=OFF -DLCD_HARDWARE=OFF >/dev/null
cmake --build "$dir" -j 4 --target fuzz_bmp_mono fuzz_bmp_gray4 fuzz_bmp_rgb

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for reader in mono gray4 rgb; do
  mkdir -p "$work/$reader/corpus"
  cp fuzz/bmp/corpus/"$reader"/* "$work/$reader/corpus/"
  # The readers' own lines (one per short row) would drown the fuzzer's: close both streams
  # for the target; sanitizer reports still reach the log.
  status=0
  (cd "$work/$reader" && "$dir/bin/fuzz_bmp_$reader" -max_total_time="$seconds" -max_len=4096 \
    -close_fd_mask=3 -print_final_stats=1 corpus) >"$work/$reader/log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$reader/log")
  if [ $status -ne 0 ]; then
    tail -n 60 "$work/$reader/log"
    ls "$work/$reader"/crash-* "$work/$reader"/leak-* "$work/$reader"/timeout-* "$work/$reader"/oom-* 2>/dev/null |
      while read -r f; do echo "input: $f"; od -A d -t x1 "$f" | head; done
    echo "fuzz_bmp_$reader: FAILED (status $status) after ${runs:-?} executions" >&2
    failed=1
  else
    echo "fuzz_bmp_$reader: ${runs:-?} executions in ${seconds} s, no finding"
  fi
done
exit $failed
