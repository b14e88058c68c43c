#!/usr/bin/env bash
# Builds rookbook-server's Debian package from the build tree and checks what
# an admin installs: its files and their modes, its control data (conffiles,
# maintainer scripts, dependencies), the systemd units, the service's user,
# and that the installed program starts with the packaged configuration.
# Ends with 77 (skipped) after every other check when systemd-analyze is
# missing, since the units could not be verified.
#   tests/server_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d -t rookbook-server-package-XXXXXX)
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackServerConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack could not build the package"; }
debs=("$scratch"/out/rookbook-server_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one rookbook-server_*.deb, found: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

# ---- control data -----------------------------------------------------------
info=$(dpkg-deb --info "$deb")
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = rookbook-server ] || fail "Package is $(field Package)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
echo "Depends: $depends"
# The libraries the program links, as dpkg-shlibdeps names their packages.
depends_names=$(sed 's/, /\n/g' <<<"$depends" | awk '{ print $1 }')
# libcurl4: the webhook's posts go through the core's transport.
for lib in libsqlite3-0 libssl3 zlib1g libcurl4 libc6 libstdc++6; do
  grep -qxF "$lib" <<<"$depends_names" || fail "Depends lacks $lib"
done
# The app's own libraries are no business of the server's.
for lib in libqt6 libsecret; do
  ! grep -q "$lib" <<<"$depends" || fail "Depends names $lib, which the server does not use"
done

dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort >"$scratch/control-files"
for f in control conffiles md5sums postinst prerm postrm; do
  grep -qx "$f" "$scratch/control-files" || fail "the control archive lacks $f"
done
mkdir "$scratch/control"
dpkg-deb --control "$deb" "$scratch/control"
[ "$(cat "$scratch/control/conffiles")" = /etc/rookbook-server/rookbook-server.conf ] ||
  fail "conffiles is: $(cat "$scratch/control/conffiles")"
for script in postinst prerm postrm; do
  [ "$(stat -c %a "$scratch/control/$script")" = 755 ] || fail "$script is not 0755"
  sh -n "$scratch/control/$script" || fail "$script is not valid sh"
done
grep -q 'systemd-sysusers rookbook-server.conf' "$scratch/control/postinst" || fail "postinst does not make the user"
grep -q 'dpkg-statoverride --update --add root rookbook-server 0640 "$conf"' "$scratch/control/postinst" ||
  fail "postinst does not give the configuration to the rookbook-server group"
# The service is the admin's to enable, after the members' tokens exist.
! grep -Eq 'systemctl (enable|start)|deb-systemd-invoke start' "$scratch/control/postinst" ||
  fail "postinst enables or starts the service"

# ---- the maintainer scripts, run against stand-in commands ------------------------
# Each stand-in logs its command line; `dpkg-statoverride --list` finds an
# override, and `getent` a user, only when the case says so. The scripts run
# with nothing else on their PATH.
run_script() {  # script, case flags (sysusers, override, user), arguments...
  local script=$1 flags=$2
  shift 2
  local stubs=$scratch/stubs
  rm -rf "$stubs" && mkdir "$stubs"
  : >"$scratch/calls"
  for c in dpkg-statoverride install systemctl getent useradd systemd-sysusers; do
    [ "$c" != systemd-sysusers ] || [[ $flags == *sysusers* ]] || continue
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$c" "$scratch/calls" >"$stubs/$c"
    case $c in
      dpkg-statoverride) [[ $flags == *override* ]] && echo '[ "$1" != --list ] || exit 0' >>"$stubs/$c" ||
                           echo '[ "$1" != --list ] || exit 1' >>"$stubs/$c" ;;
      getent) [[ $flags == *user* ]] && echo 'exit 0' >>"$stubs/$c" || echo 'exit 2' >>"$stubs/$c" ;;
    esac
    chmod 755 "$stubs/$c"
  done
  PATH=$stubs /bin/sh "$scratch/control/$script" "$@" || fail "$script $* failed"
  # The questions aside (a listing, a look-up): what the script did.
  grep -v -e '--list' -e '^getent ' "$scratch/calls" || true
}
conf_path=/etc/rookbook-server/rookbook-server.conf
make_dirs="install -d -o rookbook-server -g rookbook-server -m 0750 /var/lib/rookbook-server
install -d -o rookbook-server -g rookbook-server -m 0750 /var/backups/rookbook-server"
check_calls() {  # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected
$2
but the script ran
$3"
}
check_calls "a first install" "systemd-sysusers rookbook-server.conf
dpkg-statoverride --update --add root rookbook-server 0640 $conf_path
$make_dirs" "$(run_script postinst sysusers configure)"
check_calls "an upgrade, the override made before" "systemd-sysusers rookbook-server.conf
$make_dirs" "$(run_script postinst sysusers,override configure 0.9.0)"
check_calls "a first install without systemd-sysusers" "useradd --system --user-group --home-dir /var/lib/rookbook-server --no-create-home --shell /usr/sbin/nologin --comment rookbook-server, the group's community server rookbook-server
dpkg-statoverride --update --add root rookbook-server 0640 $conf_path
$make_dirs" "$(run_script postinst "" configure)"
check_calls "an install without systemd-sysusers, the user there" "dpkg-statoverride --update --add root rookbook-server 0640 $conf_path
$make_dirs" "$(run_script postinst user configure)"
check_calls "postinst abort-upgrade" "" "$(run_script postinst sysusers abort-upgrade 1.0.0)"
check_calls "prerm remove" "systemctl disable --quiet rookbook-server.service rookbook-server-backup.timer" \
  "$(run_script prerm sysusers remove)"
check_calls "prerm upgrade" "" "$(run_script prerm sysusers upgrade 1.0.1)"
check_calls "postrm purge" "dpkg-statoverride --remove $conf_path" "$(run_script postrm override purge)"
check_calls "postrm purge, no override" "" "$(run_script postrm "" purge)"
check_calls "postrm remove" "" "$(run_script postrm override remove)"
echo "the maintainer scripts do what each case needs"

# ---- files and modes ---------------------------------------------------------
# "mode owner path" of every file, as dpkg-deb lists them.
dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }' | sed 's| \./| /|' >"$scratch/contents"
expect_file() {  # mode path
  grep -qx -- "$1 root/root $2" "$scratch/contents" ||
    fail "expected $1 root/root $2, the package has: $(grep -- " $2\$" "$scratch/contents" || echo nothing)"
}
while read -r mode path; do
  expect_file "$mode" "$path"
done <<'TABLE'
-rwxr-xr-x /usr/bin/rookbook-server
-rw-r----- /etc/rookbook-server/rookbook-server.conf
-rw-r--r-- /usr/lib/systemd/system/rookbook-server.service
-rw-r--r-- /usr/lib/systemd/system/rookbook-server-backup.service
-rw-r--r-- /usr/lib/systemd/system/rookbook-server-backup.timer
-rw-r--r-- /usr/lib/sysusers.d/rookbook-server.conf
-rw-r--r-- /usr/share/doc/rookbook-server/README.md
-rw-r--r-- /usr/share/doc/rookbook-server/examples/Caddyfile
TABLE
# Nothing else but folders, and nothing writable by others than root.
others=$(grep -v '^d' "$scratch/contents" | grep -Ev ' /(usr/bin/rookbook-server|etc/rookbook-server/rookbook-server.conf|usr/lib/systemd/system/rookbook-server(-backup)?\.(service|timer)|usr/lib/sysusers.d/rookbook-server.conf|usr/share/doc/rookbook-server/(README.md|examples/Caddyfile))$' || true)
[ -z "$others" ] || fail "unexpected files: $others"
! awk '{ print $1 }' "$scratch/contents" | grep -q '^.....w\|^........w' || fail "a file or folder is writable by group or others"
# The app's files stay in the app's package.
! grep -q 'rookbook_window\|/usr/bin/rookbook$\|applications/' "$scratch/contents" || fail "the app's files are in the server's package"

dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root

# ---- the program ------------------------------------------------------------
version=$("$root/usr/bin/rookbook-server" --version)
[ "$version" = "rookbook-server $(field Version)" ] || fail "the program says '$version', the package $(field Version)"
! file "$root/usr/bin/rookbook-server" | grep -q 'not stripped' || fail "the program is not stripped"

# ---- the service unit ---------------------------------------------------------
unit=$root/usr/lib/systemd/system/rookbook-server.service
while read -r line; do
  grep -qxF -- "$line" "$unit" || fail "the unit lacks: $line"
done <<'TABLE'
ExecStart=/usr/bin/rookbook-server --db /var/lib/rookbook-server/rookbook.db serve --config /etc/rookbook-server/rookbook-server.conf
User=rookbook-server
Group=rookbook-server
StateDirectory=rookbook-server
Restart=on-failure
NoNewPrivileges=yes
ProtectSystem=strict
ProtectHome=yes
PrivateTmp=yes
CapabilityBoundingSet=
WantedBy=multi-user.target
TABLE
# The database's folder is writable by the service, through StateDirectory.
[ "$(grep -c '^ExecStart=' "$unit")" -eq 1 ] || fail "the unit has more than one ExecStart"
! grep -q '^User=root\|^DynamicUser=' "$unit" || fail "the unit runs as root or as a dynamic user"

# ---- the configuration ----------------------------------------------------------
conf=$root/etc/rookbook-server/rookbook-server.conf
# Every option the server reads in its file is there, with its default, commented out.
for key in listen timeout threads count rate tls-certificate tls-key webhook; do
  grep -Eq "^#$key = " "$conf" || fail "the configuration does not show $key"
done
! grep -Eq '^[^#[:space:]]' "$conf" || fail "the configuration sets something: the defaults are the program's"
# The packaged file as it is, and with each default uncommented (the ones
# that need no file or secret), starts the installed server.
sed -E 's/^#(listen|timeout|threads|count|rate) = /\1 = /' "$conf" >"$scratch/defaults.conf"
for config in "$conf" "$scratch/defaults.conf"; do
  db=$scratch/$(basename "$config").db
  "$root/usr/bin/rookbook-server" --db "$db" serve --config "$config" --listen 127.0.0.1:0 \
    >"$scratch/serve.out" 2>"$scratch/serve.err" &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q '^ready ' "$scratch/serve.out" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^ready ' "$scratch/serve.out" || fail "the server did not start with $(basename "$config"): $(cat "$scratch/serve.err")"
  kill "$server_pid"
  wait "$server_pid" || fail "the server did not end cleanly with $(basename "$config")"
  server_pid=""
done
echo "the installed server starts with the packaged configuration"

# ---- the service's user --------------------------------------------------------
if command -v systemd-sysusers >/dev/null; then
  mkdir -p "$scratch/sysroot/etc"
  systemd-sysusers --root "$scratch/sysroot" "$root/usr/lib/sysusers.d/rookbook-server.conf" 2>"$scratch/sysusers.log" ||
    { cat "$scratch/sysusers.log"; fail "systemd-sysusers refused the package's file"; }
  user=$(grep '^rookbook-server:' "$scratch/sysroot/etc/passwd") || fail "systemd-sysusers made no user"
  group=$(grep '^rookbook-server:' "$scratch/sysroot/etc/group") || fail "systemd-sysusers made no group"
  IFS=: read -r _ _ uid gid _ home shell <<<"$user"
  [ "$uid" -lt 1000 ] || fail "the user is not a system user (uid $uid)"
  [ "$gid" = "$(cut -d: -f3 <<<"$group")" ] || fail "the user's group is not rookbook-server"
  [ "$home" = /var/lib/rookbook-server ] || fail "the user's home is $home"
  case $shell in */nologin) ;; *) fail "the user has a login shell: $shell" ;; esac
  echo "systemd-sysusers makes the user: $user"
fi

# ---- the Caddy example --------------------------------------------------------------
caddyfile=$root/usr/share/doc/rookbook-server/examples/Caddyfile
grep -q 'reverse_proxy 127.0.0.1:8080' "$caddyfile" || fail "the Caddyfile does not forward to 127.0.0.1:8080"
if command -v caddy >/dev/null; then
  caddy adapt --config "$caddyfile" --adapter caddyfile >/dev/null || fail "caddy cannot read the Caddyfile"
fi

# ---- the units, as systemd reads them --------------------------------------------
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed: the units are not verified"
  exit 77
fi
# verify wants the programs that the units start where they name them: the
# copies checked name the unpacked program instead, and are otherwise as
# packaged. A warning (an unknown key, a value it cannot use) fails too.
mkdir "$scratch/units"
units=(rookbook-server.service rookbook-server-backup.service rookbook-server-backup.timer)
for u in "${units[@]}"; do
  sed "s|/usr/bin/rookbook-server|$root/usr/bin/rookbook-server|g" "$root/usr/lib/systemd/system/$u" >"$scratch/units/$u"
done
(cd "$scratch/units" && systemd-analyze verify --man=no "${units[@]/#/./}") >"$scratch/verify.log" 2>&1 ||
  { cat "$scratch/verify.log"; fail "systemd-analyze verify refused a unit"; }
if [ -s "$scratch/verify.log" ]; then cat "$scratch/verify.log"; fail "systemd-analyze verify warned"; fi
echo "systemd-analyze verify: the units are sound"
