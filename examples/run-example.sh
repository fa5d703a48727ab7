#!/usr/bin/env bash
# Runs TALMAIL once on a scratch copy of the example board in examples/bbs and
# shows the mail log and the error log afterwards.  The repository's copy is
# never touched, so every run starts from the same state.
#
#   bash examples/run-example.sh [path/to/talmail]
#
# The binary defaults to build/talmail.  MRXDEBUG=1 in the environment turns
# on enhanced logging; KEEP_SCRATCH=1 keeps the scratch copy for a look.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
binary="${1:-$repo/build/talmail}"

if [ ! -x "$binary" ]; then
  echo "run-example: no TALMAIL binary at $binary" >&2
  echo "run-example: build it first:  cmake -S . -B build -G Ninja && cmake --build build" >&2
  exit 2
fi
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/talmail-example.XXXXXX")"
if [ "${KEEP_SCRATCH:-0}" = 1 ]; then
  echo "run-example: the scratch copy stays in $scratch"
else
  trap 'rm -rf "$scratch"' EXIT
fi

# The scratch copy is drive C: of the board.
drive_c="$scratch/c"
cp -R "$here/bbs" "$drive_c"

# Only drive C: is mapped; a drive left over in the caller's environment
# could otherwise claim the working directory.
for name in $(compgen -e); do
  case "$name" in TALMAIL_DRIVE_*) unset "$name" ;; esac
done
export TALMAIL_DRIVE_C="$drive_c"
export WAFFLE='c:\waffle\system\static'

printf '%s\n' "== talmail talmail.cfg   (in c:\waffle\bin, C: = $drive_c)"
cd "$drive_c/waffle/bin"
# Through a pipe, so that the program does not clear the terminal.
set +e
"$binary" talmail.cfg 2>&1 | cat
status=${PIPESTATUS[0]}
set -e
echo "== exit code: $status"
echo

printf '%s\n' '== mail log c:\waffle\admin\mailadm'
tr -d '\r' <"$drive_c/waffle/admin/mailadm"
printf '%s\n' '== error log c:\waffle\admin\talmail'
if [ -f "$drive_c/waffle/admin/talmail" ]; then
  tr -d '\r' <"$drive_c/waffle/admin/talmail"
else
  echo "(none)"
fi
printf '%s\n' "== c:\waffle\admin holds: $(cd "$drive_c/waffle/admin" && echo *)"

# The report of the log, by the companion program built beside talmail.
ctl="$(dirname "$binary")/talmailctl"
if [ -x "$ctl" ]; then
  echo
  printf '%s\n' '== talmailctl report c:\waffle\admin\mailadm'
  "$ctl" report 'c:\waffle\admin\mailadm'
fi

# A normal end is exit code 1, like most failures; 254, 245 and 255 are
# failures only.
if [ "$status" != 1 ]; then exit "$status"; fi
