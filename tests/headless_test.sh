#!/usr/bin/env bash
# The program's headless command runner needs and maps no Qt library: only
# the window module, loaded when a window opens, does.
#   tests/headless_test.sh PROGRAM
set -euo pipefail
program=$1
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if grep -i 'qt' <<<"$needed"; then
  echo "headless: $program needs a Qt library"
  exit 1
fi
# Every object the dynamic loader maps during a run, as it reports them.
mapped=$(LD_DEBUG=files ROOKBOOK_DDRAGON_URL=http://127.0.0.1:9 HOME=/nonexistent \
  "$program" --invoke check_connection 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u)
[ -n "$mapped" ] || { echo "headless: the loader reported nothing"; exit 1; }
if grep -i 'qt' <<<"$mapped"; then
  echo "headless: --invoke mapped a Qt library"
  exit 1
fi
echo "headless: --invoke maps $(wc -l <<<"$mapped") objects, none of them Qt's"
