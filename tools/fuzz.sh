#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs each from its committed seeds for a bounded time, in a scratch copy of the seeds.
#   tools/fuzz.sh [seconds per target] [target ...]      default: 60 s, every target
# Targets: platform (recognition of the issue file), bmp_mono, bmp_gray4, bmp_rgb (the readers),
# png, jpeg, gif (the media library's decoders).
# Preset fuzz, in build-fuzz/. LCD_JOBS caps the parallel build jobs and the fuzzers run side
# by side (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
root=$PWD

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(platform bmp_mono bmp_gray4 bmp_rgb png jpeg gif)

declare -A SEEDS=([platform]=fuzz/platform/corpus [bmp_mono]=fuzz/bmp/corpus/mono
                  [bmp_gray4]=fuzz/bmp/corpus/gray4 [bmp_rgb]=fuzz/bmp/corpus/rgb
                  [png]=fuzz/media/corpus/png [jpeg]=fuzz/media/corpus/jpeg [gif]=fuzz/media/corpus/gif)
# Issue files longer than the check buffer behave alike, so a few hundred bytes cover every
# case. The readers print a line per short row, which would drown the fuzzer's own: their
# streams are closed (sanitizer reports still reach the log).
bmp_args="-max_len=4096 -close_fd_mask=3"
declare -A ARGS=([platform]="-max_len=256 -dict=$root/fuzz/platform/platform.dict"
                 [bmp_mono]=$bmp_args [bmp_gray4]=$bmp_args [bmp_rgb]=$bmp_args
                 [png]="-max_len=16384" [jpeg]="-max_len=16384" [gif]="-max_len=16384")
programs=()
for t in "${targets[@]}"; do
  [ -n "${SEEDS[$t]+x}" ] || { echo "fuzz: unknown target '$t'" >&2; exit 2; }
  programs+=("fuzz_$t")
done

dir=$root/build-fuzz
tools/setup.sh build fuzz
preset_build fuzz --target "${programs[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# run_target <target>: one fuzzer from its seeds; its report goes to $work/<target>/report.
run_target() {
  local t=$1 status=0 runs f
  mkdir -p "$work/$t/corpus"
  cp "${SEEDS[$t]}"/* "$work/$t/corpus/"
  # shellcheck disable=SC2086
  (cd "$work/$t" && "$dir/bin/fuzz_$t" -max_total_time="$seconds" ${ARGS[$t]} \
    -print_final_stats=1 corpus) >"$work/$t/log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log")
  if [ $status -ne 0 ]; then
    {
      tail -n 60 "$work/$t/log"
      for f in "$work/$t"/crash-* "$work/$t"/leak-* "$work/$t"/timeout-* "$work/$t"/oom-*; do
        [ -e "$f" ] || continue
        echo "input: $f"
        od -A d -t x1 "$f" | head
      done
      echo "fuzz_$t: FAILED (status $status) after ${runs:-?} executions"
    } >"$work/$t/report"
    return 1
  fi
  echo "fuzz_$t: ${runs:-?} executions in ${seconds} s, no finding" >"$work/$t/report"
}

# Each fuzzer is one process: LCD_JOBS of them run side by side, so the time bound holds per
# target whatever the number of cores.
failed=0
pids=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$LCD_JOBS" ]; do wait -n || true; done
  run_target "$t" & pids+=($!)
done
wait "${pids[@]}" || true
for t in "${targets[@]}"; do
  cat "$work/$t/report" 2>/dev/null || echo "fuzz_$t: FAILED (no report)"
  grep -q "^fuzz_$t: .* no finding$" "$work/$t/report" 2>/dev/null || failed=1
done
exit $failed
