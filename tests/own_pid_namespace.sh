#!/usr/bin/env bash
# Runs COMMAND [ARGS...] in a PID namespace of its own, with its own /proc:
# the program's scan for the League Client then sees only the processes of
# this test, so tests that each start a stand-in client can run side by side.
# Whatever the command started ends with it.
#   tests/own_pid_namespace.sh COMMAND [ARGS...]
set -euo pipefail
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
exec unshare "${as_root[@]}" --fork --pid --mount-proc --kill-child "$@"
