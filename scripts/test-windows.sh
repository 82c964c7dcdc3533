#!/usr/bin/env bash
# Cross-builds the Windows backend and the core with mingw-w64 and runs every
# test labelled "windows" (the Windows tests and the core's unit tests) under
# wine, on a private X display, with one wine server kept up for the run.
# Exits non-zero on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-windows
jobs=$(nproc)

# Wine's GDI, cursor and hooks need a display.
if [ -z "${VORLIX_WINDOWS_DISPLAY:-}" ]; then
  scripts/install-deps.sh
  [ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
  export VORLIX_WINDOWS_DISPLAY=1
  exec tests/support/with-xvfb.sh "$0" "$@"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DVORLIX_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# The same prefix and settings as the build's CMAKE_CROSSCOMPILING_EMULATOR.
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
# No Mono or Gecko: their installers would try to download.
export WINEDLLOVERRIDES="mscoree,mshtml="

# A server started by a test would inherit that test's output pipe and keep
# ctest waiting for it; started here, detached from every pipe, it serves all
# of them. -p keeps it up between tests. (One left running for this prefix
# serves as well.)
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1 || true
stop_server() { WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1 || true; }
trap stop_server EXIT
wineboot -u </dev/null >/dev/null 2>&1

# Building runs the test programs once to list their tests, under the server.
cmake --build "$build" -j "$jobs"

status=0
# Now and then wine fails to start a test program at all: it ends at once,
# with no output (seen once in about a dozen runs of some 200 starts). A failed
# one of these short tests is run once more before it counts; the whole
# program's test is not repeated.
ctest --test-dir "$build" -L windows -E '^windows_program$' -j "$jobs" --output-on-failure \
  --repeat until-pass:2 </dev/null || status=1
ctest --test-dir "$build" -R '^windows_program$' --output-on-failure </dev/null || status=1
exit $status
