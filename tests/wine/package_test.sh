#!/usr/bin/env bash
# The Windows program as it is handed out:
#   package_test.sh resources SEVENZIP VERSION FILE NAME DESCRIPTION [icon]
#       FILE carries its version resource (and with `icon`, its icon id 1 and manifest)
#   package_test.sh contents SEVENZIP INSTALLER ZIP STAGE WITH_WINDOW
#       the installer and the zip hold the staged program files, and only those
#   package_test.sh install RUN INSTALLER VERSION WITH_WINDOW
#       the installer run silently under Wine (RUN is tests/wine/wine.sh),
#       the installed program run, the uninstaller run silently
set -euo pipefail

fail() { echo "FAIL: $*" >&2; failed=1; }
failed=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rookbook-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# ---- the resources compiled into a program file ---------------------------------
resources() {
  local sevenzip=$1 version=$2 file=$3 name=$4 description=$5 icon=${6:-}
  # A file without resources has no .rsrc to take out: the checks say what is missing.
  (cd "$scratch" && "$sevenzip" x -y "$file" '.rsrc/*' >/dev/null) || true
  local rsrc=$scratch/.rsrc
  [ -f "$rsrc/version.txt" ] || { fail "$file has no version resource"; return; }
  # 7z writes the version resource out as UTF-16 text.
  local text
  text=$(iconv -f UTF-16LE -t UTF-8 "$rsrc/version.txt" | tr -d '\r')
  local major minor patch
  IFS=. read -r major minor patch _ <<<"$version"
  local expected=(
    "FILEVERSION +$major, *$minor, *$patch, *0"
    "PRODUCTVERSION +$major, *$minor, *$patch, *0"
    "VALUE \"FileVersion\", +\"$version\""
    "VALUE \"ProductVersion\", +\"$version\""
    "VALUE \"ProductName\", +\"Morvika Tarsenal\""
    "VALUE \"CompanyName\", +\"morvika\""
    "VALUE \"FileDescription\", +\"$description\""
    "VALUE \"OriginalFilename\", +\"$name\""
  )
  local line
  for line in "${expected[@]}"; do
    grep -Eq "$line" <<<"$text" || fail "$name's version resource lacks /$line/"
  done

  [ -n "$icon" ] || return 0
  # Icon group 1, which the window loads, with every image of icons/icon.ico.
  [ -f "$rsrc/GROUP_ICON/1" ] || fail "$name has no icon group 1"
  local images want
  images=$( (find "$rsrc/ICON" -type f 2>/dev/null || true) | wc -l)
  want=$(od -An -tu2 -j4 -N2 "$icon" | tr -d ' ')
  [ "$images" = "$want" ] || fail "$name carries $images icon images, icons/icon.ico has $want"

  local manifest=$rsrc/MANIFEST/1
  [ -f "$manifest" ] || { fail "$name has no manifest (resource 1)"; return; }
  # A manifest Windows cannot parse stops the program from starting at all.
  if command -v python3 >/dev/null; then
    python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$manifest" ||
      fail "$name's manifest is not well-formed XML"
  fi
  local setting
  for setting in \
    '<dpiAwareness [^>]*>PerMonitorV2[,<]' \
    '<dpiAware [^>]*>true/pm<' \
    '<activeCodePage [^>]*>UTF-8<' \
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' \
    '<supportedOS Id="\{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a\}"/>' \
    '<requestedExecutionLevel level="asInvoker"'; do
    grep -Eq "$setting" "$manifest" || fail "$name's manifest lacks /$setting/"
  done
}

# ---- what the installer and the zip hold ------------------------------------------
program_files() {  # the staged files, by name
  local with_window=$1
  echo rookbook.exe WebView2Loader.dll LICENSES.txt icon.ico
  [ "$with_window" = 1 ] && echo rookbook_window.dll
  return 0
}

contents() {
  local sevenzip=$1 installer=$2 zip=$3 stage=$4 with_window=$5
  local files
  files=$(program_files "$with_window" | tr ' ' '\n' | sort)

  # 7z lists an NSIS installer's files by their names under $INSTDIR; the
  # plug-ins it unpacks for itself are under $PLUGINSDIR.
  local listed
  listed=$("$sevenzip" l -slt "$installer" | sed -n 's/^Path = //p' | grep -v '^\$PLUGINSDIR/' | grep -vxF "$installer" | sort)
  local want_installer
  want_installer=$(printf '%s\nUninstall.exe\n' "$files" | sort)
  [ "$listed" = "$want_installer" ] ||
    fail "the installer holds $(echo $listed), not $(echo $want_installer)"

  listed=$("$sevenzip" l -slt "$zip" | sed -n 's/^Path = //p' | grep -vxF "$zip" | sort)
  local want_zip
  want_zip=$( (echo "Morvika Tarsenal"; sed 's|^|Morvika Tarsenal/|' <<<"$files") | sort)
  [ "$listed" = "$want_zip" ] || fail "the zip holds $(echo $listed), not $(echo $want_zip)"

  # Both hold the very files that were built.
  (cd "$scratch" && mkdir installer zip &&
     "$sevenzip" x -y -oinstaller "$installer" >/dev/null && "$sevenzip" x -y -ozip "$zip" >/dev/null)
  local f
  for f in $files; do
    cmp -s "$stage/$f" "$scratch/installer/$f" || fail "the installer's $f is not the one built"
    cmp -s "$stage/$f" "$scratch/zip/Morvika Tarsenal/$f" || fail "the zip's $f is not the one built"
  done

  # The notices name every piece of someone else's that ships inside.
  local notice
  while IFS= read -r notice; do
    grep -q -- "$notice" "$stage/LICENSES.txt" || fail "LICENSES.txt lacks \"$notice\""
  done <<'EOF'
Copyright (C) Microsoft Corporation
Debian package nlohmann-json3-dev
Debian package libsimdjson-dev
Debian package libz-mingw-w64-dev
Debian package mingw-w64-x86-64-dev
Debian package g++-mingw-w64-x86-64-posix
Jean-loup Gailly
winpthreads
GCC RUNTIME LIBRARY EXCEPTION
EOF
}

# ---- installed, run and removed under Wine -----------------------------------------
install() {
  local run=$1 installer=$2 version=$3 with_window=$4
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.morvika.tarsenal'
  wine() { timeout 60 "$run" exec "$@" </dev/null; }
  # A Windows path in the prefix as this side reaches it.
  # (winepath answers through dosdevices/c:, the link to drive_c).
  unix_path() {
    local path
    path=$(wine winepath -u "$1" 2>/dev/null | tr -d '\r')
    [ -z "$path" ] || realpath -m "$path"
  }
  windows_env() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
  reg_value() {  # the value's data, or nothing
    wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
      sed -n "s/^ *$1 \{1,\}REG_[A-Z_]* \{1,\}//p"
  }
  # The uninstaller copies itself out of the folder, starts the copy and
  # returns at once: done when the key, its last step, is gone (within a bound).
  uninstall() {
    local command
    command=$(reg_value QuietUninstallString)
    [ -n "$command" ] || { fail "no QuietUninstallString"; return; }
    # "C:\...\Uninstall.exe" /S, run as Apps & features would.
    local program=${command#\"} ; program=${program%%\"*}
    local args=${command##*\" }
    wine "$program" $args || fail "the uninstaller failed ($?)"
    local i
    for ((i = 0; i < 60; i++)); do
      wine reg query "$key" >/dev/null 2>&1 || break
      sleep 1
    done
  }

  local local_appdata start_menu
  local_appdata=$(windows_env LOCALAPPDATA)
  start_menu=$(windows_env APPDATA)'\Microsoft\Windows\Start Menu\Programs'
  [ -n "$local_appdata" ] && [ "$local_appdata" != "%LOCALAPPDATA%" ] || { fail "no %LOCALAPPDATA% in the prefix"; return; }
  local dir_windows="$local_appdata\\Programs\\Morvika Tarsenal"
  local dir shortcut data
  dir=$(unix_path "$dir_windows")
  shortcut=$(unix_path "$start_menu\\Morvika Tarsenal.lnk")
  data=$(unix_path "$local_appdata\\rookbook")
  [ -n "$dir" ] && [ -n "$shortcut" ] && [ -n "$data" ] || { fail "winepath found no path in the prefix"; return; }
  local prefix
  prefix=$(realpath -m "$(cat "$ROOKBOOK_WINE_STATE")")
  case $dir in "$prefix"/drive_c/users/*/AppData/Local/Programs/Morvika\ Tarsenal) ;;
    *) fail "the install folder is $dir, not under the user's AppData\\Local\\Programs" ;; esac

  local files
  files=$(program_files "$with_window")

  # Installed silently: no WebView2 runtime in the prefix, which the
  # installer notes and goes on.
  wine "$installer" /S || { fail "the silent install failed ($?)"; return; }
  local f
  for f in $files Uninstall.exe; do
    [ -f "$dir/$f" ] || fail "$f was not installed in $dir"
  done
  [ -f "$shortcut" ] || fail "no Start-menu shortcut at $shortcut"

  local expect_values=(
    "DisplayName|Morvika Tarsenal"
    "DisplayVersion|$version"
    "Publisher|morvika"
    "DisplayIcon|$dir_windows\\rookbook.exe,0"
    "UninstallString|\"$dir_windows\\Uninstall.exe\""
    "QuietUninstallString|\"$dir_windows\\Uninstall.exe\" /S"
    "InstallLocation|$dir_windows"
    "NoModify|0x1"
    "NoRepair|0x1"
  )
  local entry name want got
  for entry in "${expect_values[@]}"; do
    name=${entry%%|*} want=${entry#*|}
    got=$(reg_value "$name")
    [ "$got" = "$want" ] || fail "uninstall key: $name is '$got', not '$want'"
  done
  # In KiB: at least the program's own size.
  local size exe_kib
  size=$(reg_value EstimatedSize)
  exe_kib=$(( $(stat -c %s "$dir/rookbook.exe") / 1024 ))
  [[ $size =~ ^0x[0-9a-f]+$ ]] && (( size >= exe_kib )) ||
    fail "uninstall key: EstimatedSize is '$size', rookbook.exe alone is $exe_kib KiB"

  # The installed program runs: no League Client in the prefix.
  local out status=0
  out=$(wine "$dir/rookbook.exe" --invoke check_connection 2>"$scratch/stderr") || status=$?
  out=$(tr -d '\r' <<<"$out")
  [ "$status" = 0 ] && [ "$out" = false ] ||
    fail "installed rookbook.exe --invoke check_connection: status $status, '$out' ($(cat "$scratch/stderr"))"

  # The user's data outlives the program; so does a file of theirs in its folder.
  mkdir -p "$data"
  echo '{}' >"$data/kept.json"
  echo notes >"$dir/notes.txt"
  uninstall
  for f in $files Uninstall.exe; do
    [ ! -e "$dir/$f" ] || fail "the uninstaller left $f"
  done
  [ -f "$dir/notes.txt" ] || fail "the uninstaller removed a file it did not install"
  [ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu shortcut"
  wine reg query "$key" >/dev/null 2>&1 && fail "the uninstaller left the key $key"
  [ -f "$data/kept.json" ] || fail "the uninstaller removed the user's data in $data"

  # Installed again and removed with nothing of the user's in the folder: the folder goes too.
  rm -f "$dir/notes.txt"
  wine "$installer" /S || { fail "the second silent install failed ($?)"; return; }
  [ -f "$dir/rookbook.exe" ] || fail "the second install put no rookbook.exe in $dir"
  uninstall
  [ ! -e "$dir" ] || fail "the uninstaller left $dir: $(ls -A "$dir" | tr '\n' ' ')"
  wine reg query "$key" >/dev/null 2>&1 && fail "the uninstaller left the key $key"
  rm -f "$data/kept.json"
  return 0
}

mode=${1:-}
shift || true
case $mode in
  resources) resources "$@" ;;
  contents) contents "$@" ;;
  install) install "$@" ;;
  *) echo "usage: package_test.sh resources|contents|install ..." >&2; exit 2 ;;
esac
if [ "$failed" != 0 ]; then exit 1; fi
echo "package_test.sh $mode: ok"
