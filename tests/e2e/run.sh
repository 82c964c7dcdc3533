#!/usr/bin/env bash
# Runs a Node script of the end-to-end road inside a loopback-only network namespace (so no
# packet leaves the machine; the signalling server can own port 443 there), on a private Xvfb
# with a tray host.
#   run.sh PROGRAM PROBE [SCRIPT [node args...]]
# SCRIPT defaults to the road test; it is run with `node --test` when it ends in .test.mjs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 PROGRAM PROBE [SCRIPT]" >&2; exit 2; }
export VORLIX_PROGRAM=$1 VORLIX_PROBE=$2
script=${3:-$here/road.test.mjs}

if [ "${VORLIX_IN_NETNS:-0}" != 1 ]; then
  export VORLIX_IN_NETNS=1
  # Besides lo, a veth pair whose both ends stay in this namespace, one end with a link-local
  # address and the default route: the program's web engine (an older Chromium) offers no ICE
  # candidate on a host whose only link is loopback, and gathers one only for the address of a
  # default route. Nothing forwards between the ends, so no packet can leave. An empty
  # resolver configuration sends name lookups to loopback, where nothing answers, instead of
  # the machine's resolver.
  exec unshare --net --mount sh -c '
    mount --bind /dev/null /etc/resolv.conf &&
    ip link set lo up &&
    echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6 &&
    ip link add e2e0 type veth peer name e2e1 &&
    ip addr add 169.254.77.1/32 dev e2e0 &&
    ip link set e2e1 up && ip link set e2e0 up &&
    ip route add default dev e2e0 &&
    exec "$0" "$@"' "$0" "$@"
fi

# The DevTools client needs Node's WebSocket, behind a flag before Node 22.
node_args=(--no-warnings)
if node --experimental-websocket -e 0 2>/dev/null; then node_args+=(--experimental-websocket); fi
case $script in
  *.test.mjs) node_args+=(--test --test-reporter=spec --test-timeout=420000) ;;
esac
export WITH_TRAY=1
exec "$here/../support/with-xvfb.sh" --size 1920x1080x24 node "${node_args[@]}" "$script" "${@:4}"
