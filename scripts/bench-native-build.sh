# Sourced by the native benchmarks: builds the one target named in $1
# (optimised, without the shell) into $build (BUILD_DIR overrides) and sets
# $bench to its path. A failed build ends the benchmark with the build's
# output, so no older binary is ever measured. Expects the working directory
# to be the repository's root.
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLIX_BUILD_SHELL=OFF >/dev/null
if ! build_log=$(cmake --build "$build" --target "$1" 2>&1); then
  printf '%s\n' "$build_log" >&2
  echo "$(basename "$0"): the build of $1 failed" >&2
  exit 1
fi
bench=$build/bench/$1
