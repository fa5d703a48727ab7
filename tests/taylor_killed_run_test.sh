#!/usr/bin/env bash
# A run in the Taylor layout killed during its walk, after it, or during
# its rewrite, and the runs after it before and after uuxqt delivers: each
# mail is logged exactly once by them together, and the log closes with the
# summary block of all its records.  The kills are strace's signal
# injection.
#   taylor_killed_run_test.sh TALMAIL
set -euo pipefail
export LC_ALL=C
talmail=$1
# shellcheck source=tests/support/board.sh
source "$(dirname "$0")/support/board.sh"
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

# The To: of every record in DIR's log, sorted.
logged() {
  tr -d '\r' <"$1/c/waffle/admin/mailadm" | grep ' Site: ' | sed 's/.* To: \([^,]*\),.*/\1/' | sort | tr '\n' ' '
}

# What uuxqt does: the jobs leave the spool, a new one arrives.
deliver() {
  rm -f "$1"/c/spool/hub/X./* "$1"/c/spool/hub/D./*
  printf 'U root hub\nF D.hubN0004\nC rmail u4\n' >"$1/c/spool/hub/X./X.hubN0004"
  printf 'From: a@b\n\nhi\n' >"$1/c/spool/hub/D./D.hubN0004"
}

failed=0
expect() {
  if [[ $2 != "$3" ]]; then
    echo "FAIL: $1: the runs logged: $2, not $3"
    failed=1
  fi
}

# rewritten WHAT DIR RECORDS: DIR's log holds the records of the file
# RECORDS, once each and in their order, and then one summary block of
# their sums: no record waits behind the block for a later rewrite.
rewritten() {
  local shape
  shape=$(mask_dates "$2/c/waffle/admin/mailadm" | awk -v whole="$3" -f "$SUPPORT/check_log.awk")
  if [[ $shape != "0 0 prefix" ]]; then
    echo "FAIL: $1: the log is not in its rewritten shape: $shape"
    failed=1
  fi
}

# The records of whole runs, before and after delivery, as the log holds them.
board "$work/whole"
run "$work/whole"
log_records "$work/whole/c/waffle/admin/mailadm" >"$work/three"
deliver "$work/whole"
run "$work/whole"
log_records "$work/whole/c/waffle/admin/mailadm" >"$work/four"

# The kills: at the Nth note the run writes into its lock file (1: the
# walk's, 2 to 4: one before each job's record, 5: the one after the
# records are stored, 6: the rewrite's), both on entering the call and on
# leaving it; at the rewrite's rename of the log and at its removal of the
# old copy; and none at all.  Then a second and a third run before uuxqt:
# together they count each job once; after delivery, the next run counts
# only the new job, and the notes of the jobs gone are dropped.
kills=()
for when in 1 2 3 4 5 6; do
  kills+=("pwrite64:error=EIO:signal=KILL:when=$when" "pwrite64:signal=KILL:when=$when")
done
kills+=("rename:signal=KILL:when=1" "unlink:signal=KILL:when=1" "none")
n=0
for inject in "${kills[@]}"; do
  n=$((n + 1))
  dir=$work/$n
  board "$dir"
  if [[ $inject == none ]]; then
    run "$dir"
  else
    run "$dir" strace -f -o /dev/null -e trace="${inject%%:*}" -e inject="$inject"
  fi
  run "$dir"
  run "$dir"
  expect "killed at $inject, then two runs before uuxqt" "$(logged "$dir")" "u1 u2 u3 "
  rewritten "killed at $inject, then two runs before uuxqt" "$dir" "$work/three"
  deliver "$dir"
  run "$dir"
  expect "killed at $inject, then a run after uuxqt" "$(logged "$dir")" "u1 u2 u3 u4 "
  rewritten "killed at $inject, then a run after uuxqt" "$dir" "$work/four"
  notes=$(grep -c '^counted ' "$dir/c/waffle/admin/talmail.lck" || true)
  if [[ $notes != 1 ]] || ! grep -q '^counted .* hub X.hubN0004$' "$dir/c/waffle/admin/talmail.lck"; then
    echo "FAIL: killed at $inject: the lock file notes, after delivery:"
    cat "$dir/c/waffle/admin/talmail.lck"
    failed=1
  fi
done
[[ $failed == 0 ]] && echo "killed runs: every mail logged once, every total up to date (${#kills[@]} kills)"
exit "$failed"
