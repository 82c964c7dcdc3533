#!/usr/bin/env bash
# Builds the input flood benchmark (optimised) and runs it on a private Xvfb.
# The last lines are the figures, `name: value unit`.
#   bench-input.sh [--rate N] [--seconds S]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIX_BUILD_SHELL=OFF >/dev/null
cmake --build "$build" --target input_flood_bench | grep -v "^\[" || true
test -x "$build/bench/input_flood_bench"
exec tests/support/with-xvfb.sh --size 1920x1080x24 "$build/bench/input_flood_bench" "$@"
