#!/usr/bin/env bash
# Builds Vorlix Remote and starts it on the current X display. Without a
# display it starts a private Xvfb with a tray host and keeps the program
# running there until interrupted (Ctrl+C). On a fresh Debian 12 machine it
# first installs what it needs. Arguments go to the program (e.g. --autostart).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VORLIX_BUILD_DIR:-build}

scripts/install-deps.sh
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target vorlix-remote
program=$PWD/$build/src/app/vorlix-remote

if [ -n "${DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
export WITH_TRAY=1
exec tests/support/with-xvfb.sh sh -c '
  echo "No DISPLAY: Vorlix Remote runs on a private Xvfb ($DISPLAY) with a tray host; Ctrl+C ends it."
  exec "$0" "$@"' "$program" "$@"
