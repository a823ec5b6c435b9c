#!/usr/bin/env bash
# Builds the platform-recognition fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time from the committed seeds.
#   tools/fuzz-platform.sh [seconds]      default 60
# FUZZ_PLATFORM_BUILD names the build folder (default build-fuzz-platform).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
dir=$(realpath -m "${FUZZ_PLATFORM_BUILD:-build-fuzz-platform}")
tools/setup.sh build fuzz
cmake -S . -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLCD_FUZZ=ON \
  -DLCD_TESTS=OFF -DLCD_BENCHMARKS=OFF -DLCD_HARDWARE=OFF >/dev/null
cmake --build "$dir" -j 4 --target fuzz_platform

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp fuzz/platform/corpus/* "$work/corpus/"
# Inputs longer than the check buffer behave alike; a few hundred bytes cover every case.
status=0
(cd "$work" && "$dir/bin/fuzz_platform" -max_total_time="$seconds" -max_len=256 \
  -print_final_stats=1 -dict="$root/fuzz/platform/platform.dict" corpus) >"$work/log" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  tail -n 60 "$work/log"
  ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | while read -r f; do echo "input: $f"; od -c "$f" | head; done || true
  echo "fuzz_platform: FAILED (status $status)" >&2
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
echo "fuzz_platform: ${runs:-?} executions in ${seconds} s, no finding"
