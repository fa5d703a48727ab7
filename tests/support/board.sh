# A small BBS tree for whole runs of the built program under strace, the
# checks of the mail log that such runs leave, and the bounds of such runs
# and of the cases made of them.  Sourced by the fault injection, the
# power-cut test and the killed Taylor run; the first two set TALMAIL (the
# binary) and STRACE.
# shellcheck shell=bash

SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly SUPPORT
readonly CONFIG='c:\waffle\bin\talmail.cfg'
readonly STATIC='c:\waffle\system\static'
readonly STAMP='[0-3][0-9]-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{4} [0-2][0-9]:[0-5][0-9]'
# A run that hangs is a failure of its own; this bound only keeps it from
# stopping the whole test.  It is far above any run's time, also on a
# loaded machine: with those three tests at once beside a busy loop on every
# CPU (a load of 47 on 15 CPUs), the longest of 16,000 runs took 1.9 s.
readonly RUN_TIMEOUT=30
# The time a run stopped at its bound has to end before it is killed.
readonly RUN_KILL_AFTER=5

# Each test bounds one case, CASE_BOUND seconds, from the runs it makes, and
# runs its cases a CPU each at a time: its time is bounded by the number of
# its cases, whatever that is, and no case that hangs holds up another.
#   run_within OVERRUN COMMAND...: COMMAND, one case, stopped when it has not
# ended within CASE_BOUND seconds; OVERRUN is its result line then.
run_within() {
  local overrun=$1 status
  shift
  timeout -k "$RUN_KILL_AFTER" "$CASE_BOUND" "$@"
  status=$?
  [ "$status" -ne 124 ] && [ "$status" -ne 137 ] || echo "$overrun"
}

# bound_note CASES WHAT JOBS: the bound of CASES cases, JOBS at a time.
bound_note() {
  echo "$1 $2, $3 at a time, each within $CASE_BOUND s: all within $(((($1 + $3 - 1) / $3) * CASE_BOUND)) s"
}

mask_dates() { sed -E "s/$STAMP/DD-MMM-YYYY HH:MM/g" "$@"; }

# Three sites with mail for local and remote users, a news job, a job without
# its data file and one whose data file cannot be opened.  The log's host name differs in case from the
# configuration's, and so do some spool names, so that lookups go through the
# case-insensitive directory search.
make_fixture() {
  local root=$1
  mkdir -p "$root"/waffle/{system,admin,bin} "$root"/spool/{HUBNODE,farmnet,OldHub}
  printf 'node: mybox\r\nalias: mbx\r\nspool: c:\\spool\r\nwaffle: c:\\waffle\r\n' \
    >"$root/waffle/system/static"
  printf 'sites\r\nc:\\waffle\\admin\\mailadm\r\nwhole\r\n' >"$root/waffle/bin/talmail.cfg"
  printf '# neighbours\r\nhubnode\r\nfarmnet # the farm\r\noldhub\r\n' >"$root/spool/sites"
  mail_job "$root/spool/HUBNODE" X1001.X B1001.D 1001 anna 10
  mail_job "$root/spool/HUBNODE" X1002.X B1002.D 1002 bert 200
  mail_job "$root/spool/HUBNODE" X1003.X B1003.D 1003 fred@far.away 30
  mail_job "$root/spool/HUBNODE" x1004.x b1004.d 1004 anna 4000
  mail_job "$root/spool/farmnet" X2001.X B2001.D 2001 'mybox!anna' 50
  mail_job "$root/spool/farmnet" X2002.X B2002.D 2002 dora 600
  printf 'U uucp farmnet\r\nF D.farmB2003\r\nC rmail bert\r\n' >"$root/spool/farmnet/X2003.X"
  # The search lists b2004.d as B2004.D, and that name opens the directory
  # beside it; the FERR record gives erik a total of 0.
  mail_job "$root/spool/farmnet" X2004.X b2004.d 2004 erik 5
  mkdir "$root/spool/farmnet/B2004.D"
  printf 'U uucp oldhub\r\nF D.oldB3001\r\nC rnews\r\n' >"$root/spool/OldHub/X3001.X"
  printf 'Path: oldhub\r\n\r\nnews\r\n' >"$root/spool/OldHub/B3001.D"
  mail_job "$root/spool/OldHub" X3002.X B3002.D 3002 bert 7
  mail_job "$root/spool/OldHub" X3003.X B3003.D 3003 dora 80
}

# The same mail in a Taylor UUCP spool, for runs with
# TALMAIL_SPOOL_LAYOUT=taylor: two systems, one of them named in the site
# list in other letters, with a news job and a job without its data file.
make_taylor_fixture() {
  local root=$1
  mkdir -p "$root"/waffle/{system,admin,bin} "$root"/spool/{hubnode,farmnet}/{X.,D.}
  printf 'node: mybox\r\nalias: mbx\r\nspool: c:\\spool\r\nwaffle: c:\\waffle\r\n' \
    >"$root/waffle/system/static"
  printf 'sites\r\nc:\\waffle\\admin\\mailadm\r\nwhole\r\n' >"$root/waffle/bin/talmail.cfg"
  printf 'hubnode\nFarmNet\n' >"$root/spool/sites"
  taylor_job "$root/spool/hubnode" 1001 anna 10
  taylor_job "$root/spool/hubnode" 1002 bert 200
  taylor_job "$root/spool/hubnode" 1003 fred@far.away 30
  taylor_job "$root/spool/farmnet" 2001 'mybox!anna' 50
  taylor_job "$root/spool/farmnet" 2002 dora 600
  printf 'U uucp farmnet\nF D.farmB2003\nC rmail bert\n' >"$root/spool/farmnet/X./X.farmN2003"
  printf 'U uucp farmnet\nF D.farmB2004\nC rnews\n' >"$root/spool/farmnet/X./X.farmN2004"
  printf 'Path: farmnet\n\nnews\n' >"$root/spool/farmnet/D./D.farmB2004"
}

# taylor_job SYSTEM_DIR NUMBER RECIPIENT BODY_BYTES
taylor_job() {
  printf 'U uucp hub\nF D.hubB%s\nC rmail %s\n' "$2" "$3" >"$1/X./X.hubN$2"
  { printf 'From: sender%s@hub.example\nSubject: job %s\n\n' "$2" "$2"
    head -c "$4" /dev/zero | tr '\0' 'x'; } >"$1/D./D.hubB$2"
}

# The Taylor board's log as an earlier run left it (its jobs delivered since),
# stored under another letter case than the configuration's.
taylor_first_run() {
  local board=$1
  mkdir -p "$board"/spool/archive/{X.,D.}
  taylor_job "$board/spool/archive" 9001 anna 900
  taylor_job "$board/spool/archive" 9002 carl 90
  mv "$board/spool/sites" "$board/spool/sites.later"
  printf 'archive\n' >"$board/spool/sites"
  local status
  status=$(TALMAIL_SPOOL_LAYOUT=taylor run_talmail "$board" >/dev/null; echo $?)
  [ "$status" -eq 1 ] || { echo "the first Taylor run failed ($status)" >&2; exit 1; }
  mv "$board/spool/sites.later" "$board/spool/sites"
  rm -r "${board:?}/spool/archive"
  mv "$board/waffle/admin/mailadm" "$board/waffle/admin/MAILADM"
}

# mail_job DIR XNAME DNAME NUMBER RECIPIENT BODY_BYTES
mail_job() {
  printf 'U uucp hub\r\nF D.hubB%s\r\nC rmail %s\r\n' "$4" "$5" >"$1/$2"
  { printf 'From: sender%s@hub.example\r\nSubject: job %s\r\n\r\n' "$4" "$4"
    head -c "$6" /dev/zero | tr '\0' 'x'; } >"$1/$3"
}

# run_talmail TREE [strace options...]: runs in TREE with drive C mapped to
# it, in an environment of its own but for the sanitizers' options.
run_talmail() {
  local tree=$1
  shift
  (cd "$tree" && exec env -i TALMAIL_DRIVE_C="$tree" WAFFLE="$STATIC" \
    ${TALMAIL_SPOOL_LAYOUT+"TALMAIL_SPOOL_LAYOUT=$TALMAIL_SPOOL_LAYOUT"} \
    ${ASAN_OPTIONS+"ASAN_OPTIONS=$ASAN_OPTIONS"} ${UBSAN_OPTIONS+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
    timeout -k "$RUN_KILL_AFTER" "$RUN_TIMEOUT" "$@" "$TALMAIL" "$CONFIG")
}

# earlier_run BOARD SITE NUMBER [strace options...]: a run over mail of a site
# of its own, which the spool then loses again, so that the records it leaves
# cannot be taken for those of the runs under test.  Prints the run's status.
earlier_run() {
  local board=$1 site=$2 n=$3
  shift 3
  mkdir "$board/spool/$site"
  mail_job "$board/spool/$site" "X${n}1.X" "B${n}1.D" "${n}1" anna 900
  mail_job "$board/spool/$site" "X${n}2.X" "B${n}2.D" "${n}2" carl 90
  mail_job "$board/spool/$site" "X${n}3.X" "B${n}3.D" "${n}3" 'far!away' 9
  mv "$board/spool/sites" "$board/spool/sites.later"
  printf '%s\r\n' "$site" >"$board/spool/sites"
  # The shell's own note of a killed run would only clutter the test's output.
  { run_talmail "$board" "$@" >/dev/null; } 2>/dev/null
  echo $?
  mv "$board/spool/sites.later" "$board/spool/sites"
  rm -r "${board:?}/spool/$site"
}

# The log as an earlier run left it, stored under another letter case than
# the configuration's.
first_run() {
  local board=$1
  [ "$(earlier_run "$board" archive 900)" -eq 1 ] || { echo "the first run failed" >&2; exit 1; }
  mv "$board/waffle/admin/mailadm" "$board/waffle/admin/MAILADM"
}

# copy_board FROM TO: cp -a, with the lock's note carried over.  A copy has
# new inodes, which the note of an interrupted rewrite no longer names, so
# that a run refuses the trace as it would one restored from a backup; the
# copies stand for the board itself, whose note names its trace.
copy_board() {
  cp -a "$1" "$2" || return
  local admin=waffle/admin note
  [ -f "$2/$admin/tmpmadm.mrx" ] && [ -f "$2/$admin/talmail.lck" ] || return 0
  note=$(cat "$2/$admin/talmail.lck")
  [ "${note%% *}" = "$(stat -c %i "$1/$admin/tmpmadm.mrx")" ] || return 0
  printf '%s %s' "$(stat -c %i "$2/$admin/tmpmadm.mrx")" "${note#* }" >"$2/$admin/talmail.lck"
}

# interrupt_rewrite BOARD: a second earlier run, killed by strace while its
# rewrite writes the new log (at its last write to a file of the admin
# directory after the log was moved to the temporary name), so that BOARD holds
# the trace of an interrupted rewrite exactly as the program leaves it.
interrupt_rewrite() {
  local board=$1 scratch at
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/talmail-interrupt-XXXXXX")
  cp -a "$board" "$scratch/board"
  earlier_run "$scratch/board" backlog 800 "$STRACE" -f -qq -y -o "$scratch/trace" >/dev/null
  at=$(awk '
    { sub(/^[0-9]+ +/, ""); name = $0; sub(/\(.*/, "", name); count[name]++ }
    name ~ /^rename/ && /\/waffle\/admin\/tmpmadm\.mrx"/ { moved = 1 }
    moved && name ~ /^(write|pwrite64|writev|pwritev2?|copy_file_range)$/ &&
      /<[^>]*\/waffle\/admin\/[^\/>]+>/ && !/\/admin\/(talmail|talmail\.lck|tmpmadm\.mrx)>/ {
      at = name " " count[name]
    }
    END { print at }' "$scratch/trace")
  rm -rf "$scratch"
  [ -n "$at" ] || { echo "no write of a rewrite to interrupt" >&2; exit 1; }
  earlier_run "$board" backlog 800 "$STRACE" -f -qq -o /dev/null -e trace="${at% *}" \
    -e inject="${at% *}:signal=SIGKILL:when=${at#* }" >/dev/null
  [ -f "$board/waffle/admin/tmpmadm.mrx" ] || { echo "the rewrite was not interrupted" >&2; exit 1; }
}

# The record lines of a log in any of its shapes, date stamps masked.
log_records() { mask_dates "$1" | tr -d '\r' | awk '!/^(Amount:|Total:)/ && /To:/'; }

# The log of TREE: its file name, and the file that the next run takes its
# records from (the temporary file of an unfinished rewrite, when there is one).
log_name() { find "$1/waffle/admin" -maxdepth 1 -iname mailadm -printf '%f\n' | sort | head -1; }
log_source() {
  local admin="$1/waffle/admin"
  if [ -e "$admin/tmpmadm.mrx" ]; then echo "$admin/tmpmadm.mrx"; else echo "$admin/$(log_name "$1")"; fi
}

# check_tree TREE VARIABLE=VALUE...: checks the mail log and the admin and
# spool directories of TREE after a follow-up run with check_log.awk, given
# its variables.  Prints "<lost> <doubled> <pattern>" (see check_log.awk), or
# "<lost> <doubled> VIOLATION <what>".
check_tree() {
  local tree=$1
  shift
  local admin="$tree/waffle/admin" log assignment options=()
  for assignment in "$@"; do options+=(-v "$assignment"); done
  log=$(log_name "$tree")
  local result
  result=$(mask_dates "$admin/${log:-MAILADM}" 2>/dev/null |
    awk "${options[@]}" -f "$SUPPORT/check_log.awk")
  local counts names leftover
  counts=$(echo "$result" | cut -d ' ' -f 1-2)
  names=$(find "$admin" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')
  leftover=$(find "$tree/spool" -iname x.ok | head -1)
  local expected="MAILADM talmail talmail.lck "
  # The counted jobs' database, which SQLite closes without its journals.
  [ "${TALMAIL_SPOOL_LAYOUT:-}" = taylor ] && expected="MAILADM talmail talmail.db talmail.lck "
  if [ "$names" != "$expected" ]; then
    echo "$counts VIOLATION the admin directory holds: $names"
  elif [ -n "$leftover" ]; then
    echo "$counts VIOLATION work list left behind: ${leftover#"$tree"/}"
  else
    echo "$result"
  fi
}
