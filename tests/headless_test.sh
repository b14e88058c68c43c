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

# --help and --version answer and end, without a display and without the window.
for option in --help --version; do
  text=$(env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=files "$program" "$option" 2>"${TMPDIR:-/tmp}/headless.$$")
  loaded=$(sed -n 's/.*file=\([^ ]*\).*/\1/p' "${TMPDIR:-/tmp}/headless.$$" | sort -u)
  rm -f "${TMPDIR:-/tmp}/headless.$$"
  if grep -i 'qt\|rookbook_window' <<<"$loaded"; then
    echo "headless: $option loaded the window"
    exit 1
  fi
  case "$option" in
    --help) grep -q -- '--invoke NAME' <<<"$text" || { echo "headless: --help printed: $text"; exit 1; } ;;
    --version) grep -Eq '^Morvika Tarsenal \(rookbook\) [0-9]+\.[0-9]+\.[0-9]+$' <<<"$text" || { echo "headless: --version printed: $text"; exit 1; } ;;
  esac
done
echo "headless: --help and --version answer without a window"
