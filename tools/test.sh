#!/usr/bin/env bash
# Builds the project and runs the whole test suite on the emulated Pi.
#   tools/test.sh              preset test, in build/
#   tools/test.sh --sanitize   preset sanitize, in build-sanitize/: the same under
#                              AddressSanitizer and UndefinedBehaviorSanitizer
# LCD_JOBS caps the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh

preset=test
case "${1:-}" in
  "") ;;
  --sanitize) preset=sanitize ;;
  *) echo "test: unknown option '$1' (the only one is --sanitize)" >&2; exit 2 ;;
esac

tools/setup.sh build test window python
preset_build "$preset"
# The preset fails the run when it finds no test: a suite that ran nothing has not passed.
ctest --preset "$preset" -j "$LCD_JOBS"
