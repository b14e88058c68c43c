#!/usr/bin/env bash
# Fails when a Windows program imports a DLL that Windows itself does not ship.
#   system_dlls_only.sh OBJDUMP PROGRAM
set -euo pipefail
objdump=$1 program=$2
dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || { echo "no import table read from $program" >&2; exit 1; }
# Windows' own: its kernel, C runtime and system libraries.
allowed='^(kernel32|user32|advapi32|shell32|shlwapi|ole32|oleaut32|ws2_32|bcrypt|crypt32|secur32|winhttp|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
foreign=$(grep -Ev "$allowed" <<<"$dlls" || true)
if [ -n "$foreign" ]; then
  echo "$program imports DLLs Windows does not ship:" >&2
  echo "$foreign" >&2
  exit 1
fi
echo "$program imports only: $(tr '\n' ' ' <<<"$dlls")"
