#!/usr/bin/env bash
# Runs the program tests in a loopback-only network namespace (the host page
# may try to reach its signalling service: nothing leaves the machine) on a
# private Xvfb with a tray host.
#   run.sh PROGRAM CLOSE_REQUEST FRAMING_WM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export VORLIX_PROGRAM=$1 VORLIX_CLOSE_REQUEST=$2 VORLIX_FRAMING_WM=$3
if [ "${VORLIX_IN_NETNS:-0}" != 1 ]; then
  export VORLIX_IN_NETNS=1
  exec unshare --net sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
export WITH_TRAY=1
exec "$here/../support/with-xvfb.sh" node --experimental-websocket --no-warnings --test \
  --test-reporter=spec --test-concurrency=1 "$here/program.test.mjs"
