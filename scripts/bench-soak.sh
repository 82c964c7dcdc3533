#!/usr/bin/env bash
# Soak figures: memory of the host page's renderer and of the program while phones watch a
# busy, changing screen for N minutes (default 1) and after they left, then the input lag under
# a flood of pointer messages from a phone. Builds the program (Release) first. The last lines
# are the figures, `name: value unit`.
#   scripts/bench-soak.sh [--minutes N] [--phones N] [--flood-rate PER_SECOND] [--flood-seconds N]
# Takes about MINUTES + 2 minutes. Loopback only: it runs in its own network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench-soak
. scripts/bench-road-build.sh
exec tests/e2e/run.sh "$program" "$probe" "$PWD/bench/soak/soak.mjs" "$@"
