#!/usr/bin/env bash
# Fails when an #include in src/ points upward or sideways across the layers:
#   core           the ground: includes only core
#   lcu, ddragon   core
#   matches        core, lcu, ddragon
#   community      core
#   shell          core (the command types) and itself
#   server         core: the group's server stands on the ground alone
#   app            everything: the roof
# and when a core header (other than a backend's own) includes curl/, openssl/ or boost/;
# when the core declares a command (commands are the subsystems' and the app's);
# and when an error text is declared outside a layer's errors.h (the core's
# holds what several layers share, each subsystem's its own).
#   tests/layers_test.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}/src"
declare -A allowed=(
  [core]="core"
  [lcu]="core lcu"
  [ddragon]="core ddragon"
  [matches]="core lcu ddragon matches"
  [community]="core community"
  [shell]="core shell"
  [server]="core server"
  [app]="core lcu ddragon matches community shell app"
)
bad=0
for layer in */; do
  layer=${layer%/}
  if [[ -z ${allowed[$layer]+set} ]]; then
    echo "src/$layer: a folder outside the layers; give it a place in tests/layers_test.sh"
    bad=1
    continue
  fi
  while IFS=: read -r file line target; do
    to=${target%%/*}
    [[ " ${allowed[$layer]} " == *" $to "* ]] && continue
    echo "src/$file:$line: $layer includes $target"
    bad=1
  done < <(grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/[^"]+"' "$layer" \
             | sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)".*/\1:\2:\3/')
done
# The core's headers are the same on every platform: only a backend's own
# header (named for it) may name its library's types.
while IFS=: read -r file line target; do
  echo "src/$file:$line: a core header includes $target (a backend's library)"
  bad=1
done < <(grep -noE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(curl|openssl|boost)/[^>]+>' core/*.h \
           | grep -vE '^core/[a-z_]+_(curl|openssl|beast|winhttp|posix|windows)\.h:' \
           | sed -E 's/^([^:]+):([0-9]+):.*<([^>]+)>.*/\1:\2:\3/' || true)
# The ground only says what a command is: no command of the program is declared there.
while IFS=: read -r file line _; do
  echo "src/$file:$line: the core declares a command; it belongs to its subsystem or the app"
  bad=1
done < <(grep -nE '^[[:space:]]*inline constexpr Command[[:space:]]' core/*.h || true)
# Error texts are found in one place a layer: its errors.h.
while IFS=: read -r file line _; do
  echo "src/$file:$line: an error text outside its layer's errors.h"
  bad=1
done < <(grep -rnE 'constexpr[[:space:]]+(ErrorText|RequestTexts)[[:space:]]+k' --include='*.h' --include='*.cpp' . \
           | sed -E 's#^\./##' | grep -vE '^[a-z]+/errors\.h:' || true)
if ((bad)); then
  echo "layers: an include points up or sideways (core < lcu, ddragon, community < matches < app; shell and server know only core), a core header names a backend's library, or a command or an error text is out of place"
  exit 1
fi
echo "layers: every include points downward"
