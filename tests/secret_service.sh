#!/usr/bin/env bash
# Runs a command beside a Secret Service of its own: a private D-Bus session
# bus with gnome-keyring's secrets component, its login keyring new and
# unlocked, in a home folder made for the run.
#   tests/secret_service.sh COMMAND [ARGS...]
set -euo pipefail
if [ -z "${ROOKBOOK_SECRET_SESSION:-}" ]; then
  export ROOKBOOK_SECRET_SESSION=1
  # The bus, and the keyring daemon with it, end with the command.
  exec timeout --kill-after=5 110 dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/run
mkdir -p -m 700 "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
# The password creates the login keyring and unlocks it: no prompt ever waits.
echo -n rookbook-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
export ROOKBOOK_TEST_CREDENTIAL_STORE=present
"$@"
