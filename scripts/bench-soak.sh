#!/usr/bin/env bash
# Soak figures: memory of the host page's renderer and of the program while phones watch a
# busy, changing screen for N minutes (default 1) and after they left, then the input lag under
# a flood of pointer messages from a phone. Builds the program (Release) first. The last lines
# are the figures, `name: value unit`.
#   scripts/bench-soak.sh [--minutes N] [--phones N] [--flood-rate PER_SECOND] [--flood-seconds N]
# Takes about MINUTES + 2 minutes. Loopback only: it runs in its own network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VORLIX_BENCH_BUILD:-build-bench-soak}

[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vorlix-remote e2e_x_probe >/dev/null

program=$(find "$build" -type f -name vorlix-remote -perm -u+x | head -n 1)
probe=$(find "$build" -type f -name e2e_x_probe -perm -u+x | head -n 1)
[ -n "$program" ] && [ -n "$probe" ] || { echo "build gave no program or probe" >&2; exit 1; }
exec tests/e2e/run.sh "$PWD/$program" "$PWD/$probe" "$PWD/bench/soak/soak.mjs" "$@"
