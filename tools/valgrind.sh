#!/usr/bin/env bash
# The programs on the emulated Pi and the test suite under valgrind's memcheck: no
# invalid access, no use of uninitialised values, no leak. Any report fails the run.
#   tools/valgrind.sh
# It checks the test build (preset test, in build/, the one tools/test.sh makes and CI has
# just built and tested), so nothing is compiled again. LCD_JOBS caps the parallel build jobs
# and the number of processes under valgrind at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh

dir=$PWD/build
jobs=$LCD_JOBS
tools/setup.sh build test valgrind window
preset_build test

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible)
failed=0

# The programs, one complete run each as on the Pi (delays skipped; sysmon stops by itself).
for run in lcd_demo_emu "sysmon_emu --updates 2"; do
  program=${run%% *}
  # shellcheck disable=SC2086  # the program's arguments are split on purpose
  if (cd "$dir/bin" && BCM2835_EMU_FAST=1 BCM2835_EMU_PNG= "${memcheck[@]}" --log-file="$logs/$program.log" \
      ./$run >"$logs/$program.out"); then
    echo "valgrind: $program clean"
  else
    echo "valgrind: $program FAILED"; cat "$logs/$program.out" "$logs/$program.log"; failed=1
  fi
done

# The kernel's devices' program, one complete run on the emulator's kernel front (preloaded).
if (cd "$dir/bin" && BCM2835_EMU_FAST=1 BCM2835_EMU_PNG= LD_PRELOAD="$dir/emulator/libkernel_emu.so" \
    "${memcheck[@]}" --log-file="$logs/lcd_demo_kernel.log" ./lcd_demo_kernel >"$logs/lcd_demo_kernel.out"); then
  echo "valgrind: lcd_demo_kernel clean"
else
  echo "valgrind: lcd_demo_kernel FAILED"; cat "$logs/lcd_demo_kernel.out" "$logs/lcd_demo_kernel.log"; failed=1
fi

# lcd2inch-show through every decoder's error path (a JPEG cut mid-scan, a truncated PNG, a
# GIF frame outside its screen, a picture over the pixel limit) and good files, text included.
# Its status is 1 for the bad files; memcheck's own 99 is the failure.
fixtures=$dir/tests/media/fixtures
if [ -x "$dir/bin/lcd2inch-show-emu" ] && [ -d "$fixtures" ]; then
  status=0
  (cd "$dir/bin" && BCM2835_EMU_FAST=1 BCM2835_EMU_PNG= "${memcheck[@]}" --log-file="$logs/show.log" \
    ./lcd2inch-show-emu --delay 0 "$fixtures"/{midscan.jpg,random.jpg,truncated.png,badcrc.png,outside.gif,huge.png} \
    "$fixtures"/{photo.jpg,rgba.png,anim.gif,noise.bmp} --text 'Größe سلام' >"$logs/show.out" 2>&1) || status=$?
  if [ $status -ne 99 ]; then
    echo "valgrind: lcd2inch-show-emu on bad and good pictures clean"
  else
    echo "valgrind: lcd2inch-show-emu FAILED"; cat "$logs/show.out" "$logs/show.log"; failed=1
  fi
fi

# The program started on every hostile picture file of the reliability suite: the children
# run under memcheck too, and a report makes the child's status 99, which fails its case.
if (cd "$dir/bin" && BCM2835_EMU_PNG= "${memcheck[@]}" --trace-children=yes --log-file="$logs/hostile.%p.log" \
    ./reliability_tests --gtest_filter='Files/HostilePicture.*' >"$logs/hostile.out" 2>&1); then
  echo "valgrind: lcd_demo_emu on hostile picture files clean"
else
  echo "valgrind: lcd_demo_emu on hostile picture files FAILED"; tail -n 60 "$logs/hostile.out"
  grep -l -E 'ERROR SUMMARY: [1-9]|definitely lost: [1-9]' "$logs"/hostile.*.log | xargs -r cat; failed=1
fi

# VALGRIND_ONLY=<regex> limits this part to the programs it matches (e.g. test_config|test_media).
# Every test program of the suite (the build's own: not cmake or python3, which some tests run),
# each split into shards run side by side, with what ctest gives its tests: their environment,
# working folder and arguments (but the one test's filter). The programs that the tests start
# as children run natively; the program itself was checked above. So the stop-signal sweeps
# (a program started and stopped at each of forty instants) are left out: under valgrind they
# would check only the harness that starts the children, for minutes on a small machine.
mapfile -t programs < <(ctest --test-dir "$dir" --show-only=json-v1 2>/dev/null | /usr/bin/python3 -c '
import json, shlex, sys
dir = sys.argv[1]
seen = set()
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not command or not command[0].startswith(dir + "/") or command[0] in seen:
        continue
    seen.add(command[0])
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    args = [a for a in command[1:] if not a.startswith("--gtest_filter=") and a != "--gtest_also_run_disabled_tests"]
    print(shlex.quote(props.get("WORKING_DIRECTORY", dir)), " ".join(shlex.quote(e) for e in props.get("ENVIRONMENT", [])),
          "--", shlex.quote(command[0]), " ".join(shlex.quote(a) for a in args))
' "$dir")
[ ${#programs[@]} -gt 0 ] || { echo "valgrind: no test programs found" >&2; exit 1; }
export BCM2835_EMU_PNG=
run_shard() {   # <shard> <working folder> <environment...> -- <program> <arguments...>
  local shard=$1 cwd=$2 environment=() name
  shift 2
  while [ "$1" != "--" ]; do environment+=("$1"); shift; done
  shift
  name=$(basename "$1").$shard
  if (cd "$cwd" && env "${environment[@]}" GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" GTEST_FILTER='-*.EveryInstant*' \
      "${memcheck[@]}" --log-file="$logs/$name.%p.log" "$@") >"$logs/$name.out" 2>&1; then
    return 0
  fi
  echo "valgrind: $(basename "$1") (shard $shard of $jobs) FAILED"
  tail -n 40 "$logs/$name.out"; cat "$logs/$name".*.log
  return 1
}
for entry in "${programs[@]}"; do
  eval "words=($entry)"
  program=${words[*]: -1}
  for ((i = 0; i < ${#words[@]}; i++)); do [ "${words[$i]}" = "--" ] && program=${words[$((i + 1))]}; done
  [ -z "${VALGRIND_ONLY:-}" ] || [[ "$(basename "$program")" =~ ^($VALGRIND_ONLY)$ ]] || continue
  pids=() t0=$SECONDS
  for ((shard = 0; shard < jobs; shard++)); do
    run_shard "$shard" "${words[@]}" & pids+=($!)
  done
  program_failed=0
  for pid in "${pids[@]}"; do wait "$pid" || program_failed=1; done
  if [ $program_failed -eq 0 ]; then echo "valgrind: $(basename "$program") clean ($((SECONDS - t0)) s)"; else failed=1; fi
done
exit $failed
