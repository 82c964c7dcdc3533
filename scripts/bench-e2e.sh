#!/usr/bin/env bash
# Measures the whole road once: CPU with no phone (settings window hidden and shown),
# glass-to-glass latency per quality with its stages, "open" to first video frame, CPU on a
# still and a changing screen, memory after 1 and N minutes of streaming; then the frame
# pipeline's ratio to a bare encode (scripts/bench-frame-pipeline.sh). Builds the program
# (Release) first. The last lines are the figures, `name: value unit`.
#   scripts/bench-e2e.sh [--minutes N] [--changes N] [--warm-up SECONDS]
# Takes about MINUTES + 5 minutes. Loopback only: it runs in its own network namespace.
# VORLIX_ENGINE_FLAGS adds engine switches for a run, to compare them.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench-road-build.sh
tests/e2e/run.sh "$program" "$probe" "$PWD/bench/e2e/bench.mjs" "$@"

# The frame pipeline, on its own display once the road is done; its ratios close the list.
pipeline=$(scripts/bench-frame-pipeline.sh)
echo "$pipeline" >&2
echo "$pipeline" | sed -nE 's/^(low|mid|high) \(.*ratio ([0-9.]+)$/pipeline_encode_ratio_\1: \2 x/p'
