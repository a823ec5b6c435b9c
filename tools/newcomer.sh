#!/usr/bin/env bash
# README's two commands as a newcomer runs them: in fresh clones of the committed tree, in both
# orders and more than once (test, demo, test in one clone; demo, test, demo in another). Every
# demonstration must leave its pictures where it says, and every test run must run the whole
# suite: as many tests as the first run found, and more than none.
#   tools/newcomer.sh                 both orders in fresh clones of this tree
#   tools/newcomer.sh --after-tests   this tree is itself a fresh clone whose first command was
#                                     tools/test.sh (CI's first step): its test-first order goes
#                                     on here (demo, test), the other in a fresh clone
set -euo pipefail
cd "$(dirname "$0")/.."

# The clones live in build-newcomer/ (ignored by git), inside this tree, so that the compiler
# cache's base folder (CCACHE_BASEDIR, which .ci/run sets to this tree) covers them: their
# sources then have the same relative paths as this tree's and compile as cache hits.
work=$PWD/build-newcomer
rm -rf "$work" && mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
expected=""

demo() {   # <clone> <run>
  local log="$work/$(basename "$1").$2.demo.log" frames
  if ! (cd "$1" && tools/demo.sh) >"$log" 2>&1; then
    tail -n 40 "$log"; echo "newcomer: tools/demo.sh failed in $1 (run $2)" >&2; exit 1
  fi
  frames=$(ls "$1"/build-demo/bin/frames/frame-*.png 2>/dev/null | wc -l)
  if ! grep -qF "The emulated panel's last picture: $1/build-demo/bin/emulated-panel.png" "$log" ||
     [ ! -s "$1/build-demo/bin/emulated-panel.png" ] || [ "$frames" -lt 3 ]; then
    tail -n 20 "$log"; echo "newcomer: tools/demo.sh left no pictures where it said (run $2)" >&2; exit 1
  fi
  echo "newcomer: $(basename "$1") run $2: tools/demo.sh left the panel's picture and $frames frames"
}

suite() {   # <clone> <run>
  local log="$work/$(basename "$1").$2.test.log" ran
  if ! (cd "$1" && tools/test.sh) >"$log" 2>&1; then
    tail -n 40 "$log"; echo "newcomer: tools/test.sh failed in $1 (run $2)" >&2; exit 1
  fi
  ran=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$log")
  [ -n "$ran" ] && [ "$ran" -gt 0 ] || { tail -n 20 "$log"; echo "newcomer: no passing suite in run $2" >&2; exit 1; }
  [ -n "$expected" ] || expected=$ran
  if [ "$ran" -ne "$expected" ]; then
    echo "newcomer: tools/test.sh ran $ran tests in $(basename "$1") run $2, the first run $expected" >&2
    exit 1
  fi
  echo "newcomer: $(basename "$1") run $2: tools/test.sh ran all $ran tests"
}

after_tests=0
case "${1:-}" in
  "") ;;
  --after-tests) after_tests=1 ;;
  *) echo "usage: tools/newcomer.sh [--after-tests]" >&2; exit 2 ;;
esac

git clone -q . "$work/demo-first"
if [ $after_tests -eq 1 ]; then
  demo "$PWD" 2
  suite "$PWD" 3
else
  git clone -q . "$work/tests-first"
  suite "$work/tests-first" 1
  demo "$work/tests-first" 2
  suite "$work/tests-first" 3
fi
demo "$work/demo-first" 1
suite "$work/demo-first" 2
demo "$work/demo-first" 3
