#!/usr/bin/env bash
# The whole program under a flood of pointer messages posted by its own host page: the lag of
# the last message and the sustained rate. Builds the program (Release) first. The last lines
# are the figures, `name: value unit`. Loopback only: it runs in its own network namespace.
#   scripts/bench-input-e2e.sh [--rate N] [--seconds S] [--capture]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VORLIX_BENCH_BUILD:-build-bench-e2e}

[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vorlix-remote e2e_x_probe >/dev/null

program=$(find "$build" -type f -name vorlix-remote -perm -u+x | head -n 1)
probe=$(find "$build" -type f -name e2e_x_probe -perm -u+x | head -n 1)
[ -n "$program" ] && [ -n "$probe" ] || { echo "build gave no program or probe" >&2; exit 1; }
exec tests/e2e/run.sh "$PWD/$program" "$PWD/$probe" "$PWD/bench/e2e/input-flood.mjs" "$@"
