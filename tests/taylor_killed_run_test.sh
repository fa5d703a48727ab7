#!/usr/bin/env bash
# A run in the Taylor layout killed during its walk, and the next run: each
# mail is logged exactly once by the two together.  The kill comes at the
# Nth note the run writes into its lock file (strace's signal injection):
# the walk's note, then one before each job's record.
#   taylor_killed_run_test.sh TALMAIL
set -euo pipefail
export LC_ALL=C
talmail=$1
command -v strace >/dev/null 2>&1 || { echo "skipped: strace is missing"; exit 77; }
strace -f -o /dev/null true 2>/dev/null || { echo "skipped: strace cannot trace here"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# board DIR: three mails waiting for u1, u2 and u3.
board() {
  local c=$1/c i
  mkdir -p "$c/spool/hub/X." "$c/spool/hub/D." "$c/waffle/admin"
  printf 'node: mybox\nalias: mbx\nspool: c:\\spool\nwaffle: c:\\waffle\n' >"$c/static"
  printf 'sites\nc:\\waffle\\admin\\mailadm\nwhole\n' >"$c/talmail.cfg"
  echo hub >"$c/spool/sites"
  for i in 1 2 3; do
    printf 'U root hub\nF D.hubN000%s\nC rmail u%s\n' "$i" "$i" >"$c/spool/hub/X./X.hubN000$i"
    printf 'From: a@b\n\nhi\n' >"$c/spool/hub/D./D.hubN000$i"
  done
}
run() {
  (cd "$1/c" && TALMAIL_DRIVE_C="$1/c" WAFFLE='c:\static' TALMAIL_SPOOL_LAYOUT=taylor \
    "${@:2}" "$talmail" talmail.cfg >/dev/null 2>&1) || true
}

failed=0
# At note 1 the walk has not begun; at 2, 3 and 4 the note of job 1, 2 or 3,
# both on entering the call and on leaving it.
for when in 1 2 3 4; do
  for at in entering leaving; do
    dir=$work/$when-$at
    board "$dir"
    inject="pwrite64:signal=KILL:when=$when"
    [[ $at == entering ]] && inject="pwrite64:error=EIO:signal=KILL:when=$when"
    run "$dir" strace -f -o /dev/null -e trace=pwrite64 -e inject="$inject"
    run "$dir"
    got=$(tr -d '\r' <"$dir/c/waffle/admin/mailadm" | grep ' Site: ' | sed 's/.* To: \([^,]*\),.*/\1/' | sort | tr '\n' ' ')
    if [[ $got != "u1 u2 u3 " ]]; then
      echo "FAIL: killed at note $when ($at): the two runs logged: $got"
      failed=1
    fi
  done
done
[[ $failed == 0 ]] && echo "killed runs: every mail logged once"
exit "$failed"
