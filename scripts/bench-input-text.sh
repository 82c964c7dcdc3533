#!/usr/bin/env bash
# Builds the text typing benchmark (optimised) and runs it on a private Xvfb.
# The last lines are the figures, `text KIND: value characters/s`.
#   bench-input-text.sh [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIX_BUILD_SHELL=OFF >/dev/null
cmake --build "$build" --target input_text_bench | grep -v "^\[" || true
test -x "$build/bench/input_text_bench"
exec tests/support/with-xvfb.sh "$build/bench/input_text_bench" "$@"
