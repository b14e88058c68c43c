#!/usr/bin/env bash
# The token saved through --invoke set_settings is in no output of the
# program, and in the settings file only when no credential store answers
# (then the file is private to the user).
#   tests/settings_invoke_test.sh PROGRAM
# ROOKBOOK_TEST_CREDENTIAL_STORE: "present" or "absent".
set -euo pipefail
program=$1
expect=${ROOKBOOK_TEST_CREDENTIAL_STORE:-absent}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME=$dir
unset ROOKBOOK_SERVER_URL ROOKBOOK_SERVER_TOKEN ROOKBOOK_AUTO_SYNC
file=$dir/rookbook/settings.json
token="leak-check-$RANDOM$RANDOM$RANDOM"
origin="https://leak-$RANDOM$RANDOM.example.org"
fail() { echo "settings_invoke: $*"; exit 1; }

run() {  # run NAME [ARGS]: both outputs in $dir/out; the program's status
  local status=0
  "$program" --invoke "$@" >"$dir/out" 2>&1 || status=$?
  if grep -qF "$token" "$dir/out"; then fail "--invoke $1 wrote the token"; fi
  return $status
}

run set_settings "{\"server_url\":\"$origin\",\"token\":\"$token\"}" || fail "set_settings failed: $(cat "$dir/out")"
grep -q '"token_set":true' "$dir/out" || fail "set_settings did not report the token: $(cat "$dir/out")"
run get_settings || fail "get_settings failed: $(cat "$dir/out")"
grep -q "\"token_storage\":\"$([ "$expect" = present ] && echo store || echo file)\"" "$dir/out" ||
  fail "the token is not where it should be kept: $(cat "$dir/out")"
# A refused token is not repeated in the error either.
run set_settings "{\"token\":\"$token\\n\"}" && fail "a token with a line break was taken"
grep -q "control character" "$dir/out" || fail "the refusal does not say why: $(cat "$dir/out")"
# The environment's token is not shown either.
ROOKBOOK_SERVER_TOKEN=$token run get_settings || fail "get_settings failed: $(cat "$dir/out")"

if [ "$expect" = present ]; then
  if grep -qF "$token" "$file"; then fail "the settings file holds the token beside a credential store"; fi
else
  grep -qF "$token" "$file" || fail "with no store the settings file should hold the token"
  [ "$(stat -c %a "$file")" = 600 ] || fail "the settings file is not private (mode $(stat -c %a "$file"))"
fi
run set_settings '{"token":null}' || fail "the token could not be removed: $(cat "$dir/out")"
if grep -qF "$token" "$file" 2>/dev/null; then fail "the removed token stayed in the file"; fi
echo "settings_invoke: the token appeared in no output ($expect store)"
