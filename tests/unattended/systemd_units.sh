#!/usr/bin/env bash
# The systemd units of examples/systemd: `systemd-analyze verify` on a copy
# whose programs are those the build installs and whose board is a scratch
# copy of examples/bbs (with one site more that has no directory), then the
# service's own commands run by hand as the service would run them, which
# verify does not do.
#
#   systemd_units.sh CMAKE BUILD_DIR SOURCE_DIR
#
# Exit 77 (skipped) without systemd-analyze.
set -euo pipefail
cmake=$1 build=$2 source=$3

command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: skipped"; exit 77; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/talmail-systemd.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
board="$scratch/bbs"
units="$scratch/units"
# An install writes its list of files over the build's own, which a sysop
# may keep to uninstall with: it is put back.
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then cp -p "$manifest" "$scratch/manifest"; fi
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
if [ -f "$scratch/manifest" ]; then mv "$scratch/manifest" "$manifest"; else rm -f "$manifest"; fi
cp -R "$source/examples/bbs" "$board"
# A board keeps its mail log closed to others; git stores the example's 0644.
chmod 640 "$board/waffle/admin/mailadm"
mkdir "$units"

fail() { echo "FAILED: $*" >&2; exit 1; }

edits=(-e "s|/usr/bin/|$prefix/bin/|g" -e "s|/srv/bbs|$board|g")
has_check=
if [ -x "$prefix/bin/talmailctl" ] && "$prefix/bin/talmailctl" check --help >/dev/null 2>&1; then
  has_check=1
else
  # Until then verify is given something to find at ExecStartPre's path.
  echo "talmailctl check is not built here: ExecStartPre is verified against a stand-in and not run"
  [ -e "$prefix/bin/talmailctl" ] || printf '#!/bin/sh\nexit 0\n' >"$prefix/bin/talmailctl"
  chmod +x "$prefix/bin/talmailctl"
  [ -f "$prefix/share/man/man1/talmailctl.1" ] || edits+=(-e 's| man:talmailctl(1)||')
fi
for unit in talmail.service talmail.timer talmail-archive.service talmail-archive.timer; do
  sed "${edits[@]}" "$source/examples/systemd/$unit" >"$units/$unit"
done

man_option=()
if ! command -v man >/dev/null; then
  echo "man is not installed: the Documentation= pages are not looked up"
  man_option=(--man=no)
fi
# verify ends with 0 after some complaints (an unknown key is only ignored),
# so anything it says is a failure.
if ! report="$(MANPATH="$prefix/share/man" systemd-analyze verify "${man_option[@]}" \
                 "$units/talmail.service" "$units/talmail.timer" "$units/talmail-archive.service" \
                 "$units/talmail-archive.timer" 2>&1)" || [ -n "$report" ]; then
  fail "systemd-analyze verify: $report"
fi
echo "systemd-analyze verify: no complaints"

# The service's environment, directory and commands, read as systemd reads
# these plain lines: one assignment each, no quotes, no escapes.
environment=()
directory=
exec_start=
exec_start_pre=
while IFS= read -r line; do
  case "$line" in
    Environment=*) environment+=("${line#Environment=}") ;;
    WorkingDirectory=*) directory="${line#WorkingDirectory=}" ;;
    ExecStart=*) exec_start="${line#ExecStart=}" ;;
    ExecStartPre=*) exec_start_pre="${line#ExecStartPre=}" ;;
    *) continue ;;
  esac
  case "$line" in
    *[\"\'\\%\$]*) fail "the test reads $line as a plain line, but it holds quotes, escapes or specifiers" ;;
  esac
done <"$units/talmail.service"
[ -n "$directory" ] && [ -n "$exec_start" ] && [ -n "$exec_start_pre" ] ||
  fail "the service lacks WorkingDirectory=, ExecStart= or ExecStartPre="
for assignment in "${environment[@]}"; do
  case "$assignment" in
    TALMAIL_EXIT=unix | TALMAIL_DRIVE_C=* | WAFFLE=*) ;;
    *) fail "unexpected Environment=$assignment" ;;
  esac
done
printf '%s\n' "${environment[@]}" | grep -qx 'TALMAIL_EXIT=unix' || fail "the service does not set TALMAIL_EXIT=unix"

run() {
  (cd "$directory" && env -i PATH=/usr/bin:/bin "${environment[@]}" $1 2>&1 | cat; exit "${PIPESTATUS[0]}")
}
# One site more in the site list, without a directory: a warning, which
# does not stop the run from counting the other sites.
printf 'gonesite\r\n' >>"$board/waffle/system/sites"
if [ -n "$has_check" ]; then
  output="$(run "$exec_start_pre")" || fail "ExecStartPre=$exec_start_pre on the example board: $output"
  grep -q '^warning site line 5 gonesite' <<<"$output" || fail "ExecStartPre did not warn: $output"
  [ "$(wc -l <<<"$output")" = 1 ] || fail "ExecStartPre printed more than the warning: $output"
  echo "ExecStartPre: one warning on the example board with a missing site directory"
fi
set +e
output="$(run "$exec_start")"
status=$?
set -e
grep -qF 'Site: >riverbox<, To: >bert<' <<<"$output" || fail "ExecStart=$exec_start (exit code $status) did not scan the example board: $output"
totals="$(tr -d '\r' <"$board/waffle/admin/mailadm" | grep '^Total:')"
[ "$totals" = "$(printf 'Total:   To: anna, Sum: 1966\nTotal:   To: bert, Sum: 1034\nTotal:   To: dora, Sum: 134')" ] ||
  fail "ExecStart left these totals in the mail log: $totals"
echo "ExecStart: the example board counted (exit code $status)"

# The monthly archive's command, run by hand as the service runs it, on the
# board just counted: the records of 1996 move, the totals stay.
archive_start="$(sed -n 's/^ExecStart=//p' "$units/talmail-archive.service")"
output="$(run "$archive_start")" || fail "the archive's ExecStart=$archive_start: $output"
grep -q '^4 records moved into .*/mailadm-1996-03-02-1996-03-02;' <<<"$output" ||
  fail "the archive's ExecStart did not move the records of 1996: $output"
[ "$(tr -d '\r' <"$board/waffle/admin/mailadm" | grep '^Total:')" = "$totals" ] ||
  fail "the archive changed the live log's totals"
echo "the archive's ExecStart: the records of 1996 archived, the totals kept"
