#!/usr/bin/env bash
# The pictures' figures side by side in one run: builds the preset bench's media targets (in
# build-bench/), generates the two pictures, runs bench_media (the library beside the bare
# decodes) and show_bench.py (lcd2inch-show beside the Python pipeline, under the kernel front).
#   benchmarks/media/run.sh [rounds]        default 20
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-20}
tools/setup.sh build peer
cmake --preset bench -DLCD_WERROR=OFF >/dev/null
cmake --build build-bench --target bench_media lcd2inch-show kernel_emu -j "${LCD_JOBS:-$(nproc)}" >/dev/null
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
/usr/bin/python3 benchmarks/media/make_files.py "$files"
core=$(cut -d, -f1 <<<"$(taskset -pc $$ | sed 's/.*: //')" | cut -d- -f1)
echo "bench_media: best of $rounds repetitions, ms"
MEDIA_BENCH_DIR=$files taskset -c "$core" build-bench/bin/bench_media --benchmark_repetitions="$rounds" 2>/dev/null |
  awk '/^(Ours|Bare)[^ ]* / && $1 !~ /_(mean|median|stddev|cv)$/ { if (!($1 in b) || $2 + 0 < b[$1] + 0) b[$1] = $2 }
       END { for (k in b) printf "  %-36s %8.2f\n", k, b[k] }' | sort
/usr/bin/python3 benchmarks/media/show_bench.py --bin build-bench/bin --front build-bench/emulator/libkernel_emu.so \
  --files "$files" --rounds "$rounds"
