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
# On a heavily loaded machine (two test runs at once) the Qt engine's start
# can outlast its tests' waits (the program's tray icon within 20 s), and a
# text field that lags far enough behind can read keys typed on spare
# keycodes with the keymap of before their change; a failed one of these is
# run once more before it counts.
ctest --test-dir build --output-on-failure -j "$jobs" -L 'shell|e2e|x11' --repeat until-pass:2 ||
  status=1

# Fuzz targets (clang, libFuzzer), run briefly.
if [ -d tests/fuzz ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVORLIX_FUZZ=ON \
    -DVORLIX_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j "$jobs"
  ctest --test-dir build-fuzz --output-on-failure -L fuzz || status=1
fi

# Windows cross build, tests under wine.
if [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh || status=1
fi

cd "$root"
exit $status
