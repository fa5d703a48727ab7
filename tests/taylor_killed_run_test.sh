#!/usr/bin/env bash
# A run in the Taylor layout killed at every system call it makes, or with
# each call that writes or syncs failing (strace's fault injection), and the
# runs after it before and after uuxqt delivers: each mail is logged exactly
# once by them together, the log closes with the summary block of all its
# records, and the counted jobs' database ends up naming just the jobs still
# waiting.
#   taylor_killed_run_test.sh TALMAIL
# KILLED_RUN_JOBS sets the cases at a time (default: the number of CPUs);
# KILLED_RUN_KEEP=1 keeps the work directory with the boards of failed cases.
set -uo pipefail
export LC_ALL=C
# shellcheck source=tests/support/board.sh
source "$(dirname "$0")/support/board.sh"
# A case makes four runs, each within RUN_TIMEOUT, and looks at a board of a
# few files.
readonly CASE_BOUND=$((4 * (RUN_TIMEOUT + RUN_KILL_AFTER) + 30))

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
# run DIR [strace options...]: the run's status.
run() {
  # The shell's own note of a killed run would only clutter the output.
  { (cd "$1/c" && exec env TALMAIL_DRIVE_C="$1/c" WAFFLE='c:\static' TALMAIL_SPOOL_LAYOUT=taylor \
    TALMAIL_EXIT=unix \
    timeout -k "$RUN_KILL_AFTER" "$RUN_TIMEOUT" "${@:2}" "$talmail" talmail.cfg) \
    >>"$1/console" 2>&1; } 2>/dev/null
  echo $?
}

# The To: of every record in DIR's log, sorted.
logged() {
  tr -d '\r' <"$1/c/waffle/admin/mailadm" | grep ' Site: ' | sed 's/.* To: \([^,]*\),.*/\1/' | sort | tr '\n' ' '
}

# The counted jobs in DIR's database, by name.
counted() {
  sqlite3 "$1/c/waffle/admin/talmail.db" \
    "SELECT CAST(name AS TEXT) || ':' || state FROM jobs ORDER BY name" | tr '\n' ' '
}

# What uuxqt does: the jobs leave the spool, a new one arrives.
deliver() {
  rm -f "$1"/c/spool/hub/X./* "$1"/c/spool/hub/D./*
  printf 'U root hub\nF D.hubN0004\nC rmail u4\n' >"$1/c/spool/hub/X./X.hubN0004"
  printf 'From: a@b\n\nhi\n' >"$1/c/spool/hub/D./D.hubN0004"
}

# shape DIR RECORDS: "0 0 prefix" when DIR's log holds the records of the
# file RECORDS, once each, in any order (a job that a fault skipped comes in
# a later run), and then one summary block of their sums: no record waits
# behind the block for a later rewrite.
shape() {
  local logged="$1/logged"
  log_records "$1/c/waffle/admin/mailadm" >"$logged"
  if [ "$(sort "$logged")" != "$(sort "$2")" ]; then
    echo "other records: $(tr '\n' '|' <"$logged")"
    return
  fi
  mask_dates "$1/c/waffle/admin/mailadm" | awk -v whole="$logged" -f "$SUPPORT/check_log.awk"
}

# one_case ID SYSCALL INJECTION N: prints "ok" or what failed.
one_case() {
  local id=$1 syscall=$2 injection=$3 n=$4 failures=()
  local dir=$work/cases/$id
  board "$dir"
  local status
  status=$(run "$dir" strace -f -qq -o /dev/null -e trace="$syscall" \
    -e inject="$syscall:$injection:when=$n")
  # A faulted run that left mail out must not end as though all went well.
  if [ "$status" = 0 ] && [ "$(logged "$dir")" != "u1 u2 u3 " ]; then
    failures+=("the faulted run logged $(logged "$dir") and ended with 0")
  fi
  for _ in 1 2; do
    status=$(run "$dir")
    [ "$status" = 0 ] || failures+=("a run after it ended with $status")
  done
  [ "$(logged "$dir")" = "u1 u2 u3 " ] || failures+=("the runs logged $(logged "$dir")")
  [ "$(shape "$dir" "$work/three")" = "0 0 prefix" ] ||
    failures+=("the log is not in its rewritten shape: $(shape "$dir" "$work/three")")
  [ "$(counted "$dir")" = "X.hubN0001:counted X.hubN0002:counted X.hubN0003:counted " ] ||
    failures+=("the database holds $(counted "$dir")")
  deliver "$dir"
  status=$(run "$dir")
  [ "$status" = 0 ] || failures+=("the run after delivery ended with $status")
  [ "$(logged "$dir")" = "u1 u2 u3 u4 " ] || failures+=("after delivery the runs logged $(logged "$dir")")
  [ "$(shape "$dir" "$work/four")" = "0 0 prefix" ] ||
    failures+=("after delivery the log is not in its rewritten shape: $(shape "$dir" "$work/four")")
  [ "$(counted "$dir")" = "X.hubN0004:counted " ] ||
    failures+=("after delivery the database holds $(counted "$dir")")
  if [ ${#failures[@]} -eq 0 ]; then
    echo "ok"
    rm -rf "$dir"
  else
    echo "FAIL: $syscall:$injection #$n: ${failures[*]} (console in $dir)"
  fi
}

# One whole run's calls, by kind: every one is a kill point; those that
# write or sync also fail once each.  Its records, before and after
# delivery, are what every case's log must hold.
main() {
  talmail=$(realpath "$1")
  command -v strace >/dev/null 2>&1 || { echo "skipped: strace is missing"; exit 77; }
  strace -f -o /dev/null true 2>/dev/null || { echo "skipped: strace cannot trace here"; exit 77; }
  command -v sqlite3 >/dev/null 2>&1 ||
    { echo "FAIL: sqlite3 is missing (tools/install-deps installs it)"; exit 1; }
  work=$(mktemp -d)
  [ -n "${KILLED_RUN_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
  export work talmail

  board "$work/whole"
  run "$work/whole" strace -f -qq -o "$work/trace" >/dev/null
  log_records "$work/whole/c/waffle/admin/mailadm" >"$work/three"
  deliver "$work/whole"
  run "$work/whole" >/dev/null
  log_records "$work/whole/c/waffle/admin/mailadm" >"$work/four"
  sed -E 's/^[0-9]+ +//; s/\(.*//' "$work/trace" | grep -Ev '^(execve|\+\+\+|---|$)' >"$work/calls"
  local kind count n
  {
    awk '{ print NR, $1, "signal=KILL", ++seen[$1] }' "$work/calls"
    for kind in write:EIO write:ENOSPC pwrite64:EIO pwrite64:ENOSPC fsync:EIO fdatasync:EIO \
      ftruncate:EIO rename:EIO unlink:EIO openat:EACCES read:EIO pread64:EIO newfstatat:EIO \
      getdents64:EIO; do
      count=$(grep -cx "${kind%%:*}" "$work/calls")
      for ((n = 1; n <= count; n++)); do echo "f$kind$n ${kind%%:*} error=${kind#*:} $n"; done
    done
  } >"$work/list"
  mkdir -p "$work/cases"
  local jobs=${KILLED_RUN_JOBS:-$(nproc)} total good
  total=$(wc -l <"$work/list")
  bound_note "$total" cases "$jobs"
  xargs -P "$jobs" -L 1 bash "$0" --case <"$work/list" >"$work/results"
  good=$(grep -cx ok "$work/results")
  grep -v '^ok$' "$work/results" | head -20
  echo "killed and faulted runs: $good of $total cases logged every mail once, every total up to date"
  [ "$good" = "$total" ]
}

case "${1:-}" in
  --case)
    shift
    run_within "FAIL: $2:$3 #$4: did not end within $CASE_BOUND s" bash "$0" --one-case "$@"
    ;;
  --one-case)
    shift
    one_case "$@"
    ;;
  *) main "$@" ;;
esac
