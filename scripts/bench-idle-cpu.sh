#!/usr/bin/env bash
# Measures only the CPU use with no phone, settings window hidden and shown (the first rows
# of scripts/bench-e2e.sh, by the same code), RUNS times with a fresh program each time.
# Builds the program (Release) first. Each run logs its breakdown by process and by thread;
# the last lines are every run's figures and their range, `name: value unit`.
#   scripts/bench-idle-cpu.sh [RUNS]      (default 3; about 70 s a run)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
. scripts/bench-road-build.sh
figures=""
for run in $(seq 1 "$runs"); do
  out=$(tests/e2e/run.sh "$program" "$probe" "$PWD/bench/e2e/bench.mjs" --only-idle)
  echo "$out" | grep -v ': .* % of one core$' >&2
  figures+=$(echo "$out" | grep -E '^cpu_idle_[a-z_]+: [0-9.]+ % of one core$')$'\n'
done
echo "$figures" | sed '/^$/d'
echo "$figures" | awk -v runs="$runs" '
  /^cpu_idle_/ {
    name = substr($1, 1, length($1) - 1); v = $2 + 0
    if (!(name in lo) || v < lo[name]) lo[name] = v
    if (!(name in hi) || v > hi[name]) hi[name] = v
    order[++n] = name
  }
  END {
    for (i = 1; i <= n; i++) {
      name = order[i]
      if (done[name]++) continue
      printf "%s_range_of_%d_runs: %.1f-%.1f %% of one core\n", name, runs, lo[name], hi[name]
    }
  }'
