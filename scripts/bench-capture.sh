#!/usr/bin/env bash
# Times the web engine's capture of a canvas picture into its video stream, in the running
# program's host page, for a few canvas set-ups and the three frame sizes (bench/e2e/capture-probe.mjs).
# Builds the program (Release) first. Engine switches for a comparison: QTWEBENGINE_CHROMIUM_FLAGS.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench-road-build.sh
tests/e2e/run.sh "$program" "$probe" "$PWD/bench/e2e/capture-probe.mjs"
