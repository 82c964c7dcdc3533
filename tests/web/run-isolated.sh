#!/bin/sh
# Runs a command in a fresh network namespace that has only the loopback interface, so the
# page tests can reach nothing but servers they start themselves.
exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
