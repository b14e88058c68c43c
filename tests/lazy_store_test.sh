#!/usr/bin/env bash
# A run of --invoke loads libsecret only for a command that uses the token:
# the others neither map it nor wait on the session bus.
#   tests/lazy_store_test.sh PROGRAM
set -euo pipefail
program=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME=$dir HOME=$dir ROOKBOOK_SERVER_URL=https://lazy.example.org
# Every object the dynamic loader maps during a run, as it reports them.
mapped() { LD_DEBUG=files "$program" --invoke "$@" 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u; }
without=$(mapped get_sync_memory)
[ -n "$without" ] || { echo "lazy_store: the loader reported nothing"; exit 1; }
if grep -E 'libsecret|libglib|libgio' <<<"$without"; then
  echo "lazy_store: get_sync_memory loaded the credential store's libraries"
  exit 1
fi
with=$(mapped get_settings)
grep -q libsecret <<<"$with" || { echo "lazy_store: get_settings never loaded libsecret"; exit 1; }
echo "lazy_store: libsecret is loaded for get_settings alone"
