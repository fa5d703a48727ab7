#!/usr/bin/env bash
# Runs TALMAIL over a small BBS tree once for every system call that can fail
# in a whole run, with that call failing (strace's fault injection) or the
# process killed there, and after each faulted run one normal run.  Checks
# after every pair that no record of the mail log was lost or counted twice,
# that the log has the shape of a just-rewritten log with matching totals, and
# that nothing was left behind.  Two starting points: a board whose last run
# ended well ("clean"), and one whose last rewrite was killed while it wrote
# the new log ("interrupted"), so that the faulted run recovers it first.
#
#   fault_injection.sh TALMAIL_BINARY
#
# FAULT_JOBS sets the number of runs at a time (default: the number of CPUs);
# FAULT_KINDS limits the kinds tried, e.g. "write:ENOSPC kill"; FAULT_KEEP=1
# keeps the work directory with the trees of failed runs.  Exit status 77
# means strace is missing or cannot trace here: the test is skipped.
set -uo pipefail
export LC_ALL=C

HERE=$(cd "$(dirname "$0")" && pwd)
readonly HERE
readonly CONFIG='c:\waffle\bin\talmail.cfg'
readonly STATIC='c:\waffle\system\static'
readonly STAMP='[0-3][0-9]-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{4} [0-2][0-9]:[0-5][0-9]'
# What the program says when something failed; a faulted run that changed
# anything must have said one of these in a line that a whole run does not
# print.
readonly FAILURE_TEXT='Sorry|[Cc]ou[ln]?d not|Logfile-ERROR|Fatal error|WARNING|Error: |FERR|chdir\(\): |error while loading shared libraries'
readonly RUN_TIMEOUT=30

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

# The log as an earlier run left it, from mail of a site of its own, so that
# its records cannot be taken for those of the runs under test.
first_run() {
  local board=$1
  mkdir "$board/spool/archive"
  mail_job "$board/spool/archive" X9001.X B9001.D 9001 anna 900
  mail_job "$board/spool/archive" X9002.X B9002.D 9002 carl 90
  mail_job "$board/spool/archive" X9003.X B9003.D 9003 'far!away' 9
  mv "$board/spool/sites" "$board/spool/sites.later"
  printf 'archive\r\n' >"$board/spool/sites"
  run_talmail "$board" >/dev/null
  [ $? -eq 1 ] || { echo "the first run failed" >&2; exit 1; }
  mv "$board/spool/sites.later" "$board/spool/sites"
  rm -r "$board/spool/archive"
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
    ${ASAN_OPTIONS+"ASAN_OPTIONS=$ASAN_OPTIONS"} ${UBSAN_OPTIONS+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
    timeout -k 5 "$RUN_TIMEOUT" "$@" "$TALMAIL" "$CONFIG")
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

# Checks the mail log and the admin and spool directories of TREE after a
# follow-up run, against the records that the faulted run left (file
# FAULTED).  Prints "<lost records> <pattern>", the pattern telling how the
# faulted run's records stand to those of a whole run (see check_log.awk), or
# "<lost records> VIOLATION <what>".
check_tree() {
  local tree=$1 faulted=$2 strict=$3 may_differ=$4
  local admin="$tree/waffle/admin" log
  log=$(log_name "$tree")
  local result
  result=$(mask_dates "$admin/${log:-MAILADM}" 2>/dev/null |
    awk -v earlier="$S/earlier" -v faulted="$faulted" -v whole="$S/whole" \
      -v strict="$strict" -v may_differ="$may_differ" -f "$HERE/check_log.awk")
  local lost=${result%% *} names leftover
  names=$(find "$admin" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')
  leftover=$(find "$tree/spool" -iname x.ok | head -1)
  if [ "$names" != "MAILADM talmail talmail.lck " ]; then
    echo "$lost VIOLATION the admin directory holds: $names"
  elif [ -n "$leftover" ]; then
    echo "$lost VIOLATION work list left behind: ${leftover#"$tree"/}"
  else
    echo "$result"
  fi
}

# The state a run leaves, for telling a faulted run that changed nothing
# from one that did.  A work list that could not be removed is left out: the
# scan leaves it without a word, as the next scan of the site takes it up.
state_of() {
  local tree=$1
  (cd "$tree" && find . -iname tmpmadm.mrx -o -iname mailadm -o -name talmail | sort |
    xargs cat -- | mask_dates)
  (cd "$tree" && find . -iname tmpmadm.mrx -o -iname mailadm | sort)
}

# run_case SCENARIO ID MODE SYSCALL ERRNO N: one faulted run and its
# follow-up run; prints one result line.
run_case() {
  S="$WORK/$1"
  local id=$2 mode=$3 syscall=$4 errno=$5 n=$6
  local dir="$S/cases/$id" tree="$S/cases/$id/tree"
  local what="$1: $syscall:$errno:when=$n"
  mkdir -p "$dir" && cp -a "$S/base" "$tree"
  local inject="inject=$syscall:error=$errno:when=$n"
  [ "$mode" = kill ] && inject="inject=$syscall:signal=SIGKILL:when=$n" && what="$1: kill at $syscall #$n"
  run_talmail "$tree" "$STRACE" -f -qq -y -o "$dir/trace" -e "trace=$syscall" -e "$inject" \
    >"$dir/out" 2>"$dir/err"
  local status=$?
  local verdict
  verdict=$(judge_faulted_run "$dir" "$mode" "$status")
  local strict=0
  # Only a fault that a run cannot step past leaves it with a prefix of its
  # records: a failed open of a spool file skips that job, a failed work-list
  # entry that name.
  case "$syscall" in
    fsync | copy_file_range | sync_file_range | rename | unlink) strict=1 ;;
    write) grep '(INJECTED)' "$dir/trace" | grep -qv 'x\.ok>' && strict=1 ;;
  esac
  [ "$mode" = kill ] && strict=1
  # Without its node name the run takes mail for the board itself for remote
  # mail: its records may differ from a whole run's.
  local may_differ=0
  grep '(INJECTED)' "$dir/trace" | grep -q '/static"' && may_differ=1
  local source
  source=$(log_source "$tree")
  [ -f "$source" ] && log_records "$source" | tail -n +"$(($(wc -l <"$S/earlier") + 1))" \
    >"$dir/faulted"
  touch "$dir/faulted"
  run_talmail "$tree" >"$dir/out2" 2>"$dir/err2"
  status=$?
  local result
  if [ "$status" -ne 1 ]; then
    result="0 VIOLATION follow-up run ended with $status"
  else
    result=$(check_tree "$tree" "$dir/faulted" "$strict" "$may_differ")
  fi
  # The faulted run's own failure comes first; the lost records count anyway.
  [ -n "$verdict" ] && result="${result%% *} VIOLATION $verdict"
  case "$result" in
    *VIOLATION*) result="$result; faulted call: $(faulted_call "$dir" "$tree"); kept in ${dir#"$WORK"/}" ;;
  esac
  echo "$mode $what | $result"
  case "$result" in
    *VIOLATION*) ;;
    *) rm -rf "$dir" ;;
  esac
}

# The call that failed, or the one the run was killed at, with its paths
# shown below the tree.
faulted_call() {
  { grep '(INJECTED)' "$1/trace" || grep -v '+++' "$1/trace" | tail -1; } | head -1 |
    sed -E "s|^[0-9]+ +||; s|$2/?||g" | cut -c1-110
}

# Prints nothing when the faulted run ended as it should, else what went wrong.
judge_faulted_run() {
  local dir=$1 mode=$2 status=$3
  if [ "$status" -eq 124 ] || { [ "$status" -eq 137 ] && [ "$mode" != kill ]; }; then
    echo "faulted run hung (status $status)"
    return
  fi
  if [ "$mode" = kill ]; then
    [ "$status" -eq 137 ] || echo "the kill did not land (status $status)"
    return
  fi
  if ! grep -q '(INJECTED)' "$dir/trace"; then
    echo "the fault was not injected"
    return
  fi
  case "$status" in
    1 | 245 | 255) ;;
    127)
      grep -q 'error while loading shared libraries' "$dir/err" && return
      echo "exit code 127 without the loader's message"
      return
      ;;
    *)
      echo "faulted run ended with status $status"
      return
      ;;
  esac
  [ "$status" -eq 1 ] && [ "$(state_of "$dir/tree")" = "$(cat "$S/whole_state")" ] && return
  # The console's own write failed: its message had nowhere to go.
  grep '(INJECTED)' "$dir/trace" | grep -Eq '^[0-9]+ +write\([12]<' && return
  # A line that a whole run prints as well says nothing about the fault.
  cat "$dir/out" "$dir/err" | grep -avxF -f "$S/whole_console" | grep -aEq "$FAILURE_TEXT" ||
    echo "faulted run changed something without a message"
}

# Lists every case of SCENARIO: "SCENARIO ID MODE SYSCALL ERRNO N", N from 1
# to the number of calls of that kind in a whole run; for kills one case per
# system call.
list_cases() {
  local scenario=$1 trace=$2 kinds=$3 id=0 kind syscall errno count n
  for kind in $kinds; do
    if [ "$kind" = kill ]; then
      # strace cannot stop the program at its own execve.
      sed -E 's/^[0-9]+ +//; s/\(.*//' "$trace" | grep -Ev '^(execve|\+\+\+|$)' |
        awk -v scenario="$scenario" -v id="$id" '{ print scenario, id + NR, "kill", $1, "-", ++seen[$1] }'
      id=$((id + $(grep -Evc '^[0-9]+ +(execve\(|\+\+\+)' "$trace")))
      continue
    fi
    syscall=${kind%%:*} errno=${kind#*:}
    count=$(grep -Ec "^[0-9]+ +$syscall\(" "$trace")
    for ((n = 1; n <= count; n++)); do
      id=$((id + 1))
      echo "$scenario $id error $syscall $errno $n"
    done
  done
}

# prepare SCENARIO: its starting tree, the records that stand in its log, one
# whole run with its trace, and what that run leaves and prints.
prepare() {
  S="$WORK/$1"
  mkdir -p "$S/cases"
  cp -a "$WORK/board" "$S/base"
  if [ "$1" = interrupted ]; then
    local admin="$S/base/waffle/admin"
    mv "$admin/MAILADM" "$admin/tmpmadm.mrx"
    head -c "$(($(wc -c <"$admin/tmpmadm.mrx") / 2))" "$admin/tmpmadm.mrx" >"$admin/MAILADM"
  fi
  log_records "$(log_source "$S/base")" >"$S/earlier"
  cp -a "$S/base" "$S/whole_run"
  run_talmail "$S/whole_run" "$STRACE" -f -qq -o "$S/trace" >"$S/whole_out"
  [ $? -eq 1 ] || { echo "$1: the traced run failed"; exit 1; }
  log_records "$S/whole_run/waffle/admin/MAILADM" | tail -n +"$(($(wc -l <"$S/earlier") + 1))" \
    >"$S/whole"
  state_of "$S/whole_run" >"$S/whole_state"
  grep -av '^$' "$S/whole_out" >"$S/whole_console"
  local self_check
  self_check=$(check_tree "$S/whole_run" /dev/null 1 0)
  [ "$self_check" = "0 prefix" ] || { echo "$1: a run without faults fails the check: $self_check"; exit 1; }
}

main() {
  STRACE=$(command -v strace) || { echo "strace is missing: fault injection skipped"; exit 77; }
  TALMAIL=$(realpath "$1")
  if ! "$STRACE" -f -qq -o /dev/null -e inject=getpid:error=EIO:when=1 true 2>/dev/null; then
    echo "strace cannot trace here: fault injection skipped"
    exit 77
  fi
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/talmail-fault-XXXXXX")
  export TALMAIL STRACE WORK
  [ -n "${FAULT_KEEP:-}" ] || trap 'rm -rf "$WORK"' EXIT

  make_fixture "$WORK/board"
  first_run "$WORK/board"

  local kinds=${FAULT_KINDS:-write:ENOSPC write:EIO copy_file_range:ENOSPC copy_file_range:EIO sync_file_range:EIO fsync:ENOSPC fsync:EIO openat:EACCES openat:EMFILE rename:EIO unlink:EIO kill}
  local scenario
  for scenario in clean interrupted; do
    prepare "$scenario"
    list_cases "$scenario" "$S/trace" "$kinds" >>"$WORK/cases.txt"
  done
  xargs -P "${FAULT_JOBS:-$(nproc)}" -L 1 bash "$0" --case <"$WORK/cases.txt" >"$WORK/results.txt"
  report "$WORK/results.txt" "$(wc -l <"$WORK/cases.txt")"
}

report() {
  local results=$1 expected=$2 runs lost violations
  runs=$(wc -l <"$results")
  lost=$(awk -F ' [|] ' '{ split($2, f, " "); sum += f[1] } END { print sum + 0 }' "$results")
  violations=$(grep -c VIOLATION "$results")
  echo "records of the faulted runs standing in the log:" \
    "$(grep -c ' prefix$' "$results") as a prefix," \
    "$(grep -c ' gaps$' "$results") with skipped jobs," \
    "$(grep -c ' ferr$' "$results") with FERR records"
  echo "fault injection: $runs runs, $lost lost records, $violations violations"
  if [ "$violations" -gt 0 ] || [ "$runs" -ne "$expected" ]; then
    [ "$runs" -ne "$expected" ] && echo "only $runs of $expected runs reported"
    # The runs that lost records first.
    grep VIOLATION "$results" | sort -t '|' -k 2,2nr | head -40
    echo "(the trees of failed runs are kept under $WORK with FAULT_KEEP=1)"
    exit 1
  fi
}

if [ "${1:-}" = --case ]; then
  shift
  run_case "$@"
else
  [ $# -eq 1 ] || { echo "usage: $0 TALMAIL_BINARY" >&2; exit 2; }
  main "$1"
fi
