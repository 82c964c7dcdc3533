# Sourced by the benchmarks of the whole program: builds it (Release) with the X probe into
# $build (VORLIX_BENCH_BUILD overrides) and sets $program and $probe to their absolute paths.
# Expects the working directory to be the repository's root.
build=${VORLIX_BENCH_BUILD:-${build:-build-bench-e2e}}

[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target vorlix-remote e2e_x_probe >/dev/null
program=$(find "$PWD/$build" -type f -name vorlix-remote -perm -u+x | head -n 1)
probe=$(find "$PWD/$build" -type f -name e2e_x_probe -perm -u+x | head -n 1)
[ -n "$program" ] && [ -n "$probe" ] || { echo "build gave no program or probe" >&2; exit 1; }
