#!/usr/bin/env bash
# Runs the Windows program tests: the program built with the test web view,
# under wine in a prefix of its own (a fresh user, its own wine server), on a
# private Xvfb with a tray host.
#   run-program.sh PROGRAM PREFIX
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${VORLIX_PROGRAM_DISPLAY:-0}" != 1 ]; then
  export VORLIX_PROGRAM_DISPLAY=1 WITH_TRAY=1
  exec "$here/../support/with-xvfb.sh" "$0" "$@"
fi
export VORLIX_PROGRAM=$1 WINEPREFIX=$2 WINEDEBUG=-all
# No Mono or Gecko: their installers would try to download.
export WINEDLLOVERRIDES="mscoree,mshtml="
VORLIX_WINE=$(command -v wine64 || command -v wine)
export VORLIX_WINE

mkdir -p "$WINEPREFIX"
# Detached from every pipe, so that it cannot keep ctest waiting.
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -u </dev/null >/dev/null 2>&1
node --no-warnings --test --test-reporter=spec --test-concurrency=1 "$here/program.test.mjs"
