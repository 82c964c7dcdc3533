#!/usr/bin/env bash
# The whole program under a flood of pointer messages posted by its own host page: the lag of
# the last message and the sustained rate. Builds the program (Release) first. The last lines
# are the figures, `name: value unit`. Loopback only: it runs in its own network namespace.
#   scripts/bench-input-e2e.sh [--rate N] [--seconds S] [--capture]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench-road-build.sh
exec tests/e2e/run.sh "$program" "$probe" "$PWD/bench/e2e/input-flood.mjs" "$@"
