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
build=${VORLIX_BENCH_BUILD:-build-bench-e2e}

[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vorlix-remote e2e_x_probe >/dev/null

program=$(find "$build" -type f -name vorlix-remote -perm -u+x | head -n 1)
probe=$(find "$build" -type f -name e2e_x_probe -perm -u+x | head -n 1)
[ -n "$program" ] && [ -n "$probe" ] || { echo "build gave no program or probe" >&2; exit 1; }
tests/e2e/run.sh "$PWD/$program" "$PWD/$probe" "$PWD/bench/e2e/bench.mjs" "$@"

# The frame pipeline, on its own display once the road is done; its ratios close the list.
pipeline=$(scripts/bench-frame-pipeline.sh)
echo "$pipeline" >&2
echo "$pipeline" | sed -nE 's/^(low|mid|high) \(.*ratio ([0-9.]+)$/pipeline_encode_ratio_\1: \2 x/p'
