#!/usr/bin/env bash
# Times the web engine's capture of a canvas picture into its video stream, in the running
# program's host page, for a few canvas set-ups and the three frame sizes (bench/e2e/capture-probe.mjs).
# Builds the program (Release) first. Engine switches for a comparison: QTWEBENGINE_CHROMIUM_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VORLIX_BENCH_BUILD:-build-bench-e2e}

[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vorlix-remote e2e_x_probe >/dev/null
tests/e2e/run.sh "$PWD/$build/src/app/vorlix-remote" "$PWD/$build/tests/e2e_x_probe" "$PWD/bench/e2e/capture-probe.mjs"
