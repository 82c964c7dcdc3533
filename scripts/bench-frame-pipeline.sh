#!/usr/bin/env bash
# Builds the frame pipeline benchmark (optimised) and runs it on a private
# 1920 × 1080 Xvfb. The last line reads "pipeline/encode ratio: X.XX (mid)".
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIX_BUILD_SHELL=OFF >/dev/null
cmake --build "$build" --target frame_pipeline_bench | grep -v "^\[" || true
test -x "$build/bench/frame_pipeline_bench"
exec tests/support/with-xvfb.sh --size 1920x1080x24 "$build/bench/frame_pipeline_bench"
