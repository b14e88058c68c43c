#!/usr/bin/env bash
# A stand-in started by process 1, as by a container's entry point, serves.
#   tests/standin_parent_test.sh COMMUNITY_SIM STATS_FILE
set -euo pipefail
sim=$1 stats=$2
if ! unshare -fp --mount-proc true 2>/dev/null; then
  echo "standin-parent: no PID namespace here (needs root); skipped"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# In the new namespace the shell is process 1 and the stand-in its child.
unshare -fp --mount-proc sh -c '
  "$1" --stats "$2" --token t > "$3/out" &
  sim=$!
  i=0
  while [ $i -lt 100 ]; do
    if grep -q "^ready " "$3/out"; then echo served > "$3/result"; break; fi
    kill -0 $sim 2>/dev/null || { echo "ended at once" > "$3/result"; break; }
    sleep 0.1; i=$((i + 1))
  done
  [ -s "$3/result" ] || echo "never ready" > "$3/result"
  kill $sim 2>/dev/null; wait $sim 2>/dev/null; true
' sh "$sim" "$stats" "$out"
result=$(cat "$out/result")
if [ "$result" != served ]; then
  echo "standin-parent: a stand-in whose parent is process 1: $result"
  exit 1
fi
echo "standin-parent: a stand-in started by process 1 serves"
