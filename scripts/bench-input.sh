#!/usr/bin/env bash
# Builds the input flood benchmark (optimised) and runs it on a private Xvfb.
# The last lines are the figures, `name: value unit`.
#   bench-input.sh [--rate N] [--seconds S]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench-native-build.sh input_flood_bench
exec tests/support/with-xvfb.sh --size 1920x1080x24 "$bench" "$@"
