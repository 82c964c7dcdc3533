#!/usr/bin/env bash
# Runs the Windows program tests: the program built with the test web view,
# under wine in a prefix of its own (a fresh user). Each test gets a desktop of
# its own: a private Xvfb with a tray host and a fresh wine server (so a fresh
# wine tray), since wine's tray can keep a gone program's icon docked.
#   run-program.sh PROGRAM PREFIX TRAY_DRIVER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export VORLIX_PROGRAM=$1 WINEPREFIX=$2 VORLIX_TRAY_DRIVER=$3 WINEDEBUG=-all
# No Mono or Gecko: their installers would try to download.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Room for the settings window at 150 % (1140 pixels inside), as on a
# 2880 × 1620 panel; a test that names another screen size gets that one.
default_size=2880x1620x24
VORLIX_WINE=$(command -v wine64 || command -v wine)
export VORLIX_WINE

if [ -n "${VORLIX_PROGRAM_TEST:-}" ]; then
  # One test, on the display that with-xvfb.sh made for it.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  # Wine's own services start with the first program of a server and keep
  # its output: started by a test's `wine reg`, they would hold the test's
  # pipe open and its call would never end. Started here, they hold nothing.
  wineboot </dev/null >/dev/null 2>&1
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  node --no-warnings --test --test-reporter=spec --test-name-pattern="^${VORLIX_PROGRAM_TEST}\$" \
    "$here/program.test.mjs"
  exit
fi

mkdir -p "$WINEPREFIX"
export WITH_TRAY=1 VORLIX_XVFB_SIZE=$default_size
"$here/../support/with-xvfb.sh" sh -c \
  'wineserver -p </dev/null >/dev/null 2>&1; wineboot -u </dev/null >/dev/null 2>&1; wineserver -k'
# The scale that the 150 % test sets, should a killed run have left it.
"$VORLIX_WINE" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f </dev/null >/dev/null 2>&1 || true
wineserver -w
status=0
while IFS= read -r name; do
  size=$(printf '%s\n' "$name" | sed -n 's/.*on a \([0-9]*\) × \([0-9]*\) screen.*/\1x\2x24/p')
  VORLIX_XVFB_SIZE=${size:-$default_size} VORLIX_PROGRAM_TEST=$name \
    "$here/../support/with-xvfb.sh" "$0" "$@" </dev/null || status=1
done < <(sed -n "s/^test('\([^']*\)'.*/\1/p" "$here/program.test.mjs")
exit $status
