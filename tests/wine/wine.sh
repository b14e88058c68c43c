#!/usr/bin/env bash
# Wine for the Windows tests, with no display and in a prefix of the run's own:
#   wine.sh create          a fresh prefix in a temporary folder
#   wine.sh exec PROGRAM..  runs a Windows program in it; its exit status is the program's
#   wine.sh remove          ends the prefix's wineserver and deletes the prefix
# ROOKBOOK_WINE64, ROOKBOOK_WINESERVER: Debian's wine64 and wineserver.
# ROOKBOOK_WINE_STATE: a file that holds the prefix's path between the steps.
set -euo pipefail
: "${ROOKBOOK_WINE64:?}" "${ROOKBOOK_WINESERVER:?}" "${ROOKBOOK_WINE_STATE:?}"

# No window may open: no X or Wayland display, no graphics driver, no debug
# channels, and no offer to install Mono or Gecko when the prefix is made.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winex11.drv,winewayland.drv=d"

remove() {
  [ -f "$ROOKBOOK_WINE_STATE" ] || return 0
  local prefix
  prefix=$(cat "$ROOKBOOK_WINE_STATE")
  if [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" timeout 30 "$ROOKBOOK_WINESERVER" -k 2>/dev/null || true
    rm -rf "$prefix"
  fi
  rm -f "$ROOKBOOK_WINE_STATE"
}

case "${1:-}" in
  create)
    remove  # what a run that was cut short left behind
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/rookbook-wine.XXXXXX")
    echo "$prefix" >"$ROOKBOOK_WINE_STATE"
    start=$SECONDS
    # wineboot reports the 32-bit half that Debian's wine64 lacks; it is not needed.
    WINEPREFIX="$prefix" timeout 180 "$ROOKBOOK_WINE64" wineboot --init >/dev/null 2>&1
    # The program's oldest Windows, rather than the prefix's default (Windows 7).
    WINEPREFIX="$prefix" timeout 60 "$ROOKBOOK_WINE64" winecfg -v win10 >/dev/null 2>&1
    WINEPREFIX="$prefix" timeout 60 "$ROOKBOOK_WINESERVER" -w
    [ -f "$prefix/system.reg" ] || { echo "wine.sh: wineboot made no prefix in $prefix" >&2; exit 1; }
    # One wineserver and one set of Wine's own background processes for the
    # whole run, kept until `remove`, started here with no standard streams
    # of anyone's: started by each test program instead, they would hold its
    # caller's output pipes open for seconds after the program ended.
    WINEPREFIX="$prefix" "$ROOKBOOK_WINESERVER" -p </dev/null >/dev/null 2>&1
    WINEPREFIX="$prefix" timeout 60 "$ROOKBOOK_WINE64" cmd /c exit </dev/null >/dev/null 2>&1
    echo "Wine prefix $prefix made in $((SECONDS - start)) s"
    ;;
  exec)
    shift
    prefix=$(cat "$ROOKBOOK_WINE_STATE")
    WINEPREFIX="$prefix" exec "$ROOKBOOK_WINE64" "$@"
    ;;
  remove)
    remove
    ;;
  *)
    echo "usage: wine.sh create | exec PROGRAM [ARGS...] | remove" >&2
    exit 2
    ;;
esac
