#!/usr/bin/env bash
# Builds everything and runs every test: on a fresh Debian 12 machine it first
# installs what it needs. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

scripts/install-deps.sh
if [ -f package.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

status=0

# Native build: core, Linux backend, shell; unit, x11, shell, web and e2e tests.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE 'shell|e2e|x11' || status=1
# The shell, engine and X11 tests together. On a heavily loaded machine (two
# test runs at once) the Qt engine's start can outlast its tests' waits (the
# program's tray icon within 20 s): a shell or engine test that failed is run
# once more before it counts. An X11 test counts on its first run.
if ! ctest --test-dir build --output-on-failure -j "$jobs" -L 'shell|e2e|x11'; then
  x11_tests=$(ctest --test-dir build -N -L x11 | sed -n 's/^ *Test *#[0-9]*: //p')
  again=()
  while IFS=: read -r _ name; do
    if grep -qxF "$name" <<<"$x11_tests"; then status=1; else again+=("$name"); fi
  done <build/Testing/Temporary/LastTestsFailed.log
  if [ ${#again[@]} -gt 0 ]; then
    ctest --test-dir build --output-on-failure -j "$jobs" -R "^($(IFS='|'; echo "${again[*]}"))\$" ||
      status=1
  fi
fi

# Fuzz targets (clang, libFuzzer), run briefly; and the X11 input test in the
# same sanitizer build.
if [ -d tests/fuzz ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVORLIX_FUZZ=ON \
    -DVORLIX_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j "$jobs"
  ctest --test-dir build-fuzz --output-on-failure -L 'fuzz|sanitized' || status=1
fi

# Windows cross build, tests under wine.
if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh || status=1
fi

cd "$root"
exit $status
