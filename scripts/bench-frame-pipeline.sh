#!/usr/bin/env bash
# Builds the frame pipeline benchmark (optimised) and runs it on a private
# 1920 × 1080 Xvfb. The last line reads "pipeline/encode ratio: X.XX (mid)".
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench-native-build.sh frame_pipeline_bench
exec tests/support/with-xvfb.sh --size 1920x1080x24 "$bench"
