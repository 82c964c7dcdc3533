#!/usr/bin/env bash
# Runs a command on a private Xvfb display (its own number, so tests can run in
# parallel). WITH_TRAY=1 also starts trayer as the tray host.
#   with-xvfb.sh [--size 1920x1080x24] command args...
# VORLIX_XVFB_SIZE, when set, is the size where no --size is given.
set -euo pipefail
size=${VORLIX_XVFB_SIZE:-1920x1080x24}
if [ "${1:-}" = "--size" ]; then size=$2; shift 2; fi

fifo=$(mktemp -u); mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$size" -noreset -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r display_number <"$fifo"; rm -f "$fifo"
export DISPLAY=":$display_number"
pids=("$xvfb_pid")
cleanup() { kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if [ "${WITH_TRAY:-0}" = 1 ]; then
  trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
  pids+=("$!")
  for _ in $(seq 50); do xwininfo -root -tree 2>/dev/null | grep -q -i trayer && break; sleep 0.1; done
fi

"$@"
