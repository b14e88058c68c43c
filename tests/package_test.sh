#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the
# installed program's headless command runner.
#   tests/package_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d -t rookbook-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/rookbook_*.deb)
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Depends):' | cut -c1-160
dpkg-deb -x "$deb" "$scratch/root"
window=$(cd "$scratch/root" && find usr/lib -name librookbook_window.so | head -n 1)
[ -n "$window" ] || { echo "missing the window module"; exit 1; }
echo "installed window module: /$window"
for f in usr/bin/rookbook usr/share/applications/com.morvika.tarsenal.desktop \
         usr/share/icons/hicolor/128x128/apps/com.morvika.tarsenal.png; do
  [ -f "$scratch/root/$f" ] || { echo "missing $f"; exit 1; }
done
out=$(ROOKBOOK_DDRAGON_URL=http://127.0.0.1:9 "$scratch/root/usr/bin/rookbook" --invoke check_connection)
echo "installed rookbook --invoke check_connection: $out"
[ "$out" = "true" ] || [ "$out" = "false" ]
