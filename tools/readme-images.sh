#!/usr/bin/env bash
# Makes the README's pictures docs/frame-1.png (the scene) and docs/frame-2.png (the picture
# file over it) from the committed reference frames, turned to landscape and enlarged.
#   tools/readme-images.sh [build folder]      default build-tools
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tools}
tools/setup.sh build generate
mkdir -p docs
cmake -S . -B "$dir" -DLCD_TOOLS=ON -DLCD_TESTS=OFF -DLCD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" -j 4 --target generate-readme-images
