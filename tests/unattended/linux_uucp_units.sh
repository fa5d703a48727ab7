#!/usr/bin/env bash
# The units and crontab line of examples/linux-uucp: `systemd-analyze
# verify` on a copy whose programs are those the build installs (uuxqt a
# stand-in), then the service's commands and the crontab line run by hand
# on a scratch root that holds the example's files and a Taylor spool with
# one mail: talmail counts it, and only then the stand-in uuxqt runs.
#
#   linux_uucp_units.sh CMAKE BUILD_DIR SOURCE_DIR
#
# Exit 77 (skipped) without systemd-analyze.
set -euo pipefail
cmake=$1 build=$2 source=$3
example=$source/examples/linux-uucp

command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: skipped"; exit 77; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/talmail-linux-uucp.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix root=$scratch/root units=$scratch/units
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then cp -p "$manifest" "$scratch/manifest"; fi
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
if [ -f "$scratch/manifest" ]; then mv "$scratch/manifest" "$manifest"; else rm -f "$manifest"; fi

fail() { echo "FAILED: $*" >&2; exit 1; }

# The stand-in uuxqt says that it ran, and when: after the count.
printf '#!/bin/sh\necho uuxqt >>"%s/delivered"\n' "$scratch" >"$prefix/bin/uuxqt"
chmod +x "$prefix/bin/uuxqt"
edits=(-e "s|/usr/bin/talmail|$prefix/bin/talmail|g" -e "s|/usr/sbin/uuxqt|$prefix/bin/uuxqt|g"
       -e "s|TALMAIL_DRIVE_C=/|TALMAIL_DRIVE_C=$root|g" -e "s|/var/lib/talmail|$root/var/lib/talmail|g")
# verify checks User=, which a scratch run cannot be.
mkdir "$units"
for unit in talmail-uuxqt.service talmail-uuxqt.timer; do
  sed "${edits[@]}" -e '/^User=/d' "$example/$unit" >"$units/$unit"
done
if ! report="$(systemd-analyze verify --man=no "$units/talmail-uuxqt.service" \
                 "$units/talmail-uuxqt.timer" 2>&1)" || [ -n "$report" ]; then
  fail "systemd-analyze verify: $report"
fi
echo "systemd-analyze verify: no complaints"
grep -qx 'User=uucp' "$example/talmail-uuxqt.service" || fail "the service does not run as uucp"

# The scratch root: the example's files where its README puts them, a
# spool with one mail waiting from hubnode.
fresh_root() {
  rm -rf "$root" "$scratch/delivered"
  mkdir -p "$root/etc/talmail" "$root/var/lib/talmail/admin" "$root/var/spool/uucp/hubnode/X." \
           "$root/var/spool/uucp/hubnode/D."
  cp "$example/static" "$example/talmail.cfg" "$example/sites" "$root/etc/talmail/"
  printf 'U root hubnode\nF D.hubnodeN0001\nC rmail sysop\n' >"$root/var/spool/uucp/hubnode/X./X.hubnodeN0001"
  printf 'From: joe@far\n\nhello\n' >"$root/var/spool/uucp/hubnode/D./D.hubnodeN0001"
}
counted() {
  tr -d '\r' <"$root/var/lib/talmail/admin/mailadm" | grep -c ' Site: hubnode, To: sysop, .*Len: 21' || true
}

# The service's lines as systemd reads them: Environment= words, "\\" a
# backslash; each ExecStart= in turn, the next only after a success.
environment=() exec_start=() directory=
while IFS= read -r line; do
  case "$line" in
    Environment=*) read -ra words <<<"${line#Environment=}"; environment+=("${words[@]//\\\\/\\}") ;;
    WorkingDirectory=*) directory="${line#WorkingDirectory=}" ;;
    ExecStart=*) exec_start+=("${line#ExecStart=}") ;;
  esac
done <"$units/talmail-uuxqt.service"
fresh_root
for command in "${exec_start[@]}"; do
  read -ra words <<<"${command//\\\\/\\}"
  (cd "$directory" && env -i PATH=/usr/bin:/bin "${environment[@]}" "${words[@]}" >/dev/null) ||
    fail "ExecStart=$command ended with $?"
done
[ "$(counted)" = 1 ] || fail "the service did not count the mail once"
[ "$(cat "$scratch/delivered")" = uuxqt ] || fail "the service did not run uuxqt after talmail"
echo "service: the mail counted, then uuxqt"

# The crontab line's command, as cron's shell runs it.
fresh_root
command="$(grep -v '^#' "$example/talmail-uuxqt.crontab" | sed "${edits[@]}" | cut -d' ' -f6-)"
env -i PATH=/usr/bin:/bin sh -c "$command" || fail "the crontab command ended with $?"
[ "$(counted)" = 1 ] || fail "the crontab command did not count the mail once"
[ "$(cat "$scratch/delivered")" = uuxqt ] || fail "the crontab command did not run uuxqt after talmail"
echo "crontab: the mail counted, then uuxqt"
