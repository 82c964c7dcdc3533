#!/usr/bin/env bash
# Builds the text typing benchmark (optimised) and runs it on a private Xvfb.
# The last lines are the figures, `text KIND: value characters/s`.
#   bench-input-text.sh [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench-native-build.sh input_text_bench
exec tests/support/with-xvfb.sh "$bench" "$@"
