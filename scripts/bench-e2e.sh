#!/usr/bin/env bash
# Measures the whole road once: glass-to-glass latency per quality, "open" to first video
# frame, CPU on a still and a changing screen, memory after 1 and 10 minutes of streaming.
# Builds the program (Release) first. The last lines are the figures, `name: value unit`.
#   scripts/bench-e2e.sh [--minutes N] [--changes N] [--warm-up SECONDS]
# Takes about MINUTES + 4 minutes. Loopback only: it runs in its own network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VORLIX_BENCH_BUILD:-build-bench-e2e}

[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vorlix-remote e2e_x_probe >/dev/null

program=$(find "$build" -type f -name vorlix-remote -perm -u+x | head -n 1)
probe=$(find "$build" -type f -name e2e_x_probe -perm -u+x | head -n 1)
[ -n "$program" ] && [ -n "$probe" ] || { echo "build gave no program or probe" >&2; exit 1; }
exec tests/e2e/run.sh "$PWD/$program" "$PWD/$probe" "$PWD/bench/e2e/bench.mjs" "$@"
