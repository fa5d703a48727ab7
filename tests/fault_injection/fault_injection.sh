#!/usr/bin/env bash
# Invariant 1 (src/maillog/invariants.h): a failed sync of the records
# stops the rewrite; no record is lost or counted twice.
# Runs TALMAIL over a small BBS tree once for every system call that can fail
# in a whole run, with that call failing (strace's fault injection) or the
# process killed there, and after each faulted run one normal run.  Checks
# after every pair that no record of the mail log was lost or counted twice,
# that the log has the shape of a just-rewritten log with matching totals, and
# that nothing was left behind; and that a faulted run that changed anything,
# above all one that left out records a whole run logs, said so on the
# console.  Two starting points: a board whose last run ended well ("clean"),
# and one whose last rewrite was killed while it wrote the new log
# ("interrupted"), so that the faulted run recovers it first.  A third,
# "archive", faults talmailctl archive instead, on a log of two years:
# after the next run's recovery every record stands in exactly one of the
# live log and the archive, and the next archive then finishes the job.
#
#   fault_injection.sh TALMAIL_BINARY [TALMAILCTL_BINARY]
#
# TALMAILCTL_BINARY defaults to talmailctl beside TALMAIL_BINARY; without
# one the archive's cases are left out, and the report says so.
# FAULT_JOBS sets the number of cases at a time (default: the number of CPUs);
# FAULT_KINDS limits the kinds tried, e.g. "write:ENOSPC kill"; FAULT_KEEP=1
# keeps the work directory with the trees of failed runs.  Exit status 77
# means strace is missing or cannot trace here: the test is skipped.
set -uo pipefail
export LC_ALL=C

HERE=$(cd "$(dirname "$0")" && pwd)
readonly HERE
# shellcheck source=tests/support/board.sh
source "$HERE/../support/board.sh"
# shellcheck source=tests/support/archive_board.sh
source "$HERE/../support/archive_board.sh"

# What the program says when something failed; a faulted run that changed
# anything must have said one of these in a line that a whole run does not
# print.
readonly FAILURE_TEXT='Sorry|[Cc]ou[ln]?d not|does not seem to exist|Logfile-ERROR|Fatal error|WARNING|Error: |FERR|chdir\(\): |error while loading shared libraries'
# A case makes two runs, each within RUN_TIMEOUT, and copies and checks a
# board of a few kilobytes.
readonly CASE_BOUND=$((2 * (RUN_TIMEOUT + RUN_KILL_AFTER) + 30))
# Every call that writes, syncs, renames or removes, and every call that
# reads, looks up or lists, fails once with each error it can give; and the
# run is killed once at each call.  A kind whose system call a whole run does
# not make (this C library makes fstat and stat calls as newfstatat) gives no
# case, and the report names it.
readonly DEFAULT_KINDS="write:ENOSPC write:EIO copy_file_range:ENOSPC copy_file_range:EIO
  sync_file_range:EIO fsync:ENOSPC fsync:EIO openat:EACCES openat:EMFILE rename:EIO unlink:EIO
  read:EIO pread64:EIO newfstatat:EIO newfstatat:EACCES statx:EIO statx:EACCES fstat:EIO
  getdents64:EIO kill"

# The state a run leaves, for telling a faulted run that changed nothing
# from one that did.  A work list that could not be removed is left out: the
# scan leaves it without a word, as the next scan of the site takes it up.
state_of() {
  local tree=$1
  (cd "$tree" && find . -iname tmpmadm.mrx -o -iname mailadm -o -name talmail | sort |
    xargs cat -- | mask_dates)
  (cd "$tree" && find . -iname tmpmadm.mrx -o -iname mailadm | sort)
}

# case_named SCENARIO MODE SYSCALL ERRNO N: how a case is named in its
# result line.
case_named() {
  if [ "$2" = kill ]; then echo "$1: kill at $3 #$5"; else echo "$1: $3:$4:when=$5"; fi
}

# run_case SCENARIO ID MODE SYSCALL ERRNO N: one faulted run and its
# follow-up run; prints one result line.
run_case() {
  S="$WORK/$1"
  local id=$2 mode=$3 syscall=$4 errno=$5 n=$6
  local dir tree
  dir=$(printf '%s/cases/%05d' "$S" "$id")
  tree="$dir/tree"
  local what
  what=$(case_named "$1" "$mode" "$syscall" "$errno" "$n")
  mkdir -p "$dir" && copy_board "$S/base" "$tree"
  local inject="inject=$syscall:error=$errno:when=$n"
  [ "$mode" = kill ] && inject="inject=$syscall:signal=SIGKILL:when=$n"
  run_talmail "$tree" "$STRACE" -f -qq -y -o "$dir/trace" -e "trace=$syscall" -e "$inject" \
    >"$dir/out" 2>"$dir/err"
  local status=$?
  local strict=0
  # Only a fault that a run cannot step past leaves it with a prefix of its
  # records: a failed open or read of a spool file skips that job, a failed
  # work-list entry that name.
  case "$syscall" in
    fsync | copy_file_range | sync_file_range | rename | unlink) strict=1 ;;
    write) grep '(INJECTED)' "$dir/trace" | grep -qv 'x\.ok>' && strict=1 ;;
  esac
  [ "$mode" = kill ] && strict=1
  # Without its node name the run takes mail for the board itself for remote
  # mail: its records may differ from a whole run's.  The fault hit the
  # static file, or the look-up of its path, which only the console tells.
  local may_differ=0
  grep '(INJECTED)' "$dir/trace" | grep -Eq '/static("|>)' && may_differ=1
  new_console_lines "$dir" | grep -aq 'Waffle static file' && may_differ=1
  local source
  source=$(log_source "$tree")
  [ -f "$source" ] && log_records "$source" | tail -n +"$(($(wc -l <"$S/earlier") + 1))" \
    >"$dir/faulted"
  touch "$dir/faulted"
  # The records of a whole run that the faulted run did not leave as they are.
  local skipped
  skipped=$(awk 'FILENAME == ARGV[1] { left[$0]++; next } !(left[$0]-- > 0) { n++ }
    END { print n + 0 }' "$dir/faulted" "$S/whole")
  local verdict
  verdict=$(judge_faulted_run "$dir" "$mode" "$status" "$skipped")
  run_talmail "$tree" >"$dir/out2" 2>"$dir/err2"
  status=$?
  local result
  if [ "$status" -ne 1 ]; then
    result="0 0 VIOLATION follow-up run ended with $status"
  else
    result=$(check_tree "$tree" earlier="$S/earlier" faulted="$dir/faulted" whole="$S/whole" \
      strict="$strict" may_differ="$may_differ")
  fi
  local lost doubled outcome
  read -r lost doubled outcome <<<"$result"
  # The faulted run's own failure comes first; the lost records count anyway.
  [ -n "$verdict" ] && outcome="VIOLATION $verdict"
  case "$outcome" in
    *VIOLATION*) outcome="$outcome; faulted call: $(faulted_call "$dir" "$tree"); kept in ${dir#"$WORK"/}" ;;
  esac
  [ "$mode" = kill ] && skipped=0
  echo "$mode $what | $lost $doubled $skipped $outcome"
  case "$outcome" in
    *VIOLATION*) ;;
    *) rm -rf "$dir" ;;
  esac
}

# run_archive_case ID MODE SYSCALL ERRNO N: one faulted archive, the run
# that recovers what it left, and one more archive; prints one result line.
run_archive_case() {
  S="$WORK/archive"
  local id=$1 mode=$2 syscall=$3 errno=$4 n=$5
  local dir tree what
  dir=$(printf '%s/cases/%05d' "$S" "$id")
  tree="$dir/tree"
  what=$(case_named archive "$mode" "$syscall" "$errno" "$n")
  mkdir -p "$dir" && cp -a "$S/base" "$tree"
  local inject="inject=$syscall:error=$errno:when=$n"
  [ "$mode" = kill ] && inject="inject=$syscall:signal=SIGKILL:when=$n"
  run_archive "$tree" "$STRACE" -f -qq -y -o "$dir/trace" -e "trace=$syscall" -e "$inject" \
    >"$dir/out" 2>"$dir/err"
  local status=$? verdict=
  verdict=$(judge_faulted_archive "$dir" "$mode" "$status" "$syscall" "$n")
  local result
  run_talmail "$tree" >"$dir/out2" 2>"$dir/err2"
  status=$?
  if [ "$status" -ne 1 ]; then
    result="0 0 VIOLATION the run after it ended with $status"
  else
    result=$(check_archive_tree "$tree" "$S/original")
  fi
  case "$result" in
    *VIOLATION*) ;;
    *)
      run_archive "$tree" >"$dir/out3" 2>"$dir/err3"
      status=$?
      if [ "$status" -ne 0 ]; then
        result="${result% *} VIOLATION the next archive ended with $status: $(head -c 200 "$dir/err3")"
      else
        local after
        after=$(check_archive_tree "$tree" "$S/original" complete)
        case "$after" in *VIOLATION*) result="$after (after the next archive)" ;; esac
      fi
      ;;
  esac
  local lost doubled outcome
  read -r lost doubled outcome <<<"$result"
  [ -n "$verdict" ] && outcome="VIOLATION $verdict"
  case "$outcome" in
    *VIOLATION*) outcome="$outcome; faulted call: $(faulted_call "$dir" "$tree"); kept in ${dir#"$WORK"/}" ;;
  esac
  echo "$mode $what | $lost $doubled 0 $outcome"
  case "$outcome" in
    *VIOLATION*) ;;
    *) rm -rf "$dir" ;;
  esac
}

# judge_faulted_archive DIR MODE STATUS SYSCALL N: nothing when the faulted
# archive ended as it should: killed where it was killed; done whole when it
# ended with 0; else with its reason on the error output.  An archive that
# made fewer calls of the kind than the traced whole one (a name looked up
# again or not as the directory's time stamp and the clock's tick fall, see
# platform/host_dir.cc) never reached the fault: it must then be done whole.
judge_faulted_archive() {
  local dir=$1 mode=$2 status=$3 syscall=$4 n=$5
  if [ "$status" -eq 0 ] && [ "$(grep -Ec "^[0-9]+ +$syscall\(" "$dir/trace")" -lt "$n" ]; then
    mode=reached_not
  fi
  if [ "$mode" = kill ]; then
    [ "$status" -eq 137 ] || echo "the kill did not land (status $status)"
    return
  fi
  [ "$mode" = reached_not ] || grep -q '(INJECTED)' "$dir/trace" ||
    { echo "the fault was not injected"; return; }
  case "$status" in
    0)
      case "$(check_archive_tree "$dir/tree" "$S/original" complete)" in
        *VIOLATION*) echo "the archive ended with 0 but is not done" ;;
      esac
      ;;
    1)
      grep -q '^talmailctl: ' "$dir/err" && return
      # Its own error output failed: the message had nowhere to go.
      grep '(INJECTED)' "$dir/trace" | grep -Eq '^[0-9]+ +write\([12]<' && return
      echo "the archive failed without a message"
      ;;
    127) grep -q 'error while loading shared libraries' "$dir/err" ||
      echo "exit code 127 without the loader's message" ;;
    *) echo "the faulted archive ended with status $status" ;;
  esac
}

# prepare_archive: the archive's starting tree, the log it holds, and one
# whole archive with its trace, under a path as long as every case's.
prepare_archive() {
  S="$WORK/archive"
  local whole_run="$S/cases/00000"
  mkdir -p "$whole_run"
  make_archive_board "$S/base"
  cp "$S/base/waffle/admin/MAILADM" "$S/original"
  cp -a "$S/base" "$whole_run/tree"
  run_archive "$whole_run/tree" "$STRACE" -f -qq -o "$S/trace" >"$S/whole_out"
  [ $? -eq 0 ] || { echo "archive: the traced archive failed"; exit 1; }
  local self_check
  self_check=$(check_archive_tree "$whole_run/tree" "$S/original" complete)
  rm -rf "$whole_run"
  [ "$self_check" = "0 0 archived" ] || { echo "archive: an archive without faults fails the check: $self_check"; exit 1; }
}

# The call that failed, or the one the run was killed at, with its paths
# shown below the tree.
faulted_call() {
  { grep '(INJECTED)' "$1/trace" || grep -v '+++' "$1/trace" | tail -1; } | head -1 |
    sed -E "s|^[0-9]+ +||; s|$2/?||g" | cut -c1-110
}

# The console lines of the faulted run in DIR that a whole run does not print:
# a line that a whole run prints as well says nothing about the fault.
new_console_lines() { cat "$1/out" "$1/err" | grep -avxF -f "$S/whole_console"; }

# judge_faulted_run DIR MODE STATUS SKIPPED: prints nothing when the faulted
# run ended as it should, else what went wrong.  SKIPPED is the number of a
# whole run's records that it did not leave as they are.
judge_faulted_run() {
  local dir=$1 mode=$2 status=$3 skipped=$4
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
  new_console_lines "$dir" | grep -aEq "$FAILURE_TEXT" && return
  # A run that left out mail must say so, on whichever of its two outputs.
  if [ "$skipped" -gt 0 ]; then
    echo "faulted run left out $skipped records without a message"
    return
  fi
  # The console's own write failed: its message had nowhere to go.
  grep '(INJECTED)' "$dir/trace" | grep -Eq '^[0-9]+ +write\([12]<' && return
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
# whole run with its trace, and what that run leaves and prints.  The whole
# run sees its tree under a path as long as every case's, so that it makes
# the same system calls (the heap grows with the paths it holds).
prepare() {
  S="$WORK/$1"
  local whole_run="$S/cases/00000"
  mkdir -p "$whole_run"
  cp -a "$WORK/board" "$S/base"
  [ "$1" = interrupted ] && interrupt_rewrite "$S/base"
  log_records "$(log_source "$S/base")" >"$S/earlier"
  copy_board "$S/base" "$whole_run/tree"
  run_talmail "$whole_run/tree" "$STRACE" -f -qq -o "$S/trace" >"$S/whole_out"
  [ $? -eq 1 ] || { echo "$1: the traced run failed"; exit 1; }
  log_records "$whole_run/tree/waffle/admin/MAILADM" | tail -n +"$(($(wc -l <"$S/earlier") + 1))" \
    >"$S/whole"
  state_of "$whole_run/tree" >"$S/whole_state"
  grep -av '^$' "$S/whole_out" >"$S/whole_console"
  local self_check
  self_check=$(check_tree "$whole_run/tree" earlier="$S/earlier" whole="$S/whole" strict=1)
  rm -rf "$whole_run"
  [ "$self_check" = "0 0 prefix" ] || { echo "$1: a run without faults fails the check: $self_check"; exit 1; }
}

main() {
  STRACE=$(command -v strace) || { echo "strace is missing: fault injection skipped"; exit 77; }
  TALMAIL=$(realpath "$1")
  TALMAILCTL=${2:-$(dirname "$TALMAIL")/talmailctl}
  if ! "$STRACE" -f -qq -o /dev/null -e inject=getpid:error=EIO:when=1 true 2>/dev/null; then
    echo "strace cannot trace here: fault injection skipped"
    exit 77
  fi
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/talmail-fault-XXXXXX")
  export TALMAIL TALMAILCTL STRACE WORK
  [ -n "${FAULT_KEEP:-}" ] || trap 'rm -rf "$WORK"' EXIT

  make_fixture "$WORK/board"
  first_run "$WORK/board"

  local kinds=${FAULT_KINDS:-$DEFAULT_KINDS}
  local scenario kind
  for scenario in clean interrupted; do
    prepare "$scenario"
    list_cases "$scenario" "$S/trace" "$kinds" >>"$WORK/cases.txt"
  done
  if [ -x "$TALMAILCTL" ]; then
    prepare_archive
    list_cases archive "$S/trace" "$kinds" >>"$WORK/cases.txt"
  else
    echo "no talmailctl at $TALMAILCTL: the archive's cases are left out"
  fi
  local jobs=${FAULT_JOBS:-$(nproc)}
  bound_note "$(wc -l <"$WORK/cases.txt")" cases "$jobs"
  xargs -r -P "$jobs" -L 1 bash "$0" --case <"$WORK/cases.txt" >"$WORK/results.txt"
  local idle=
  for kind in $kinds; do
    grep -q " ${kind%%:*} ${kind#*:} " "$WORK/cases.txt" || [ "$kind" = kill ] || idle+=" $kind"
  done
  [ -z "$idle" ] || echo "kinds whose call no whole run makes, so never tried:$idle"
  report "$WORK/results.txt" "$(wc -l <"$WORK/cases.txt")"
}

report() {
  local results=$1 expected=$2 runs violations
  runs=$(wc -l <"$results")
  violations=$(grep -c VIOLATION "$results")
  echo "records of the faulted runs standing in the log:" \
    "$(grep -c ' prefix$' "$results") as a prefix," \
    "$(grep -c ' gaps$' "$results") with skipped jobs," \
    "$(grep -c ' ferr$' "$results") with FERR records"
  awk -F ' [|] ' -v violations="$violations" '
    { split($2, f, " "); lost += f[1]; doubled += f[2]; skipped += f[3] }
    END {
      printf "fault injection: %d runs, %d lost records, %d doubled records, %d violations", NR, lost, doubled, violations
      printf " (faulted runs left out %d records of a whole run)\n", skipped
    }' "$results"
  awk -F ' [|] ' '
    $1 ~ /^[a-z]+ archive: / { split($2, f, " "); n++; lost += f[1]; doubled += f[2]; bad += /VIOLATION/ }
    END { if (n) printf "archive: %d cases, %d lost, %d doubled, %d violations\n", n, lost, doubled, bad }' \
    "$results"
  if [ "$violations" -gt 0 ] || [ "$runs" -ne "$expected" ]; then
    [ "$runs" -ne "$expected" ] && echo "only $runs of $expected runs reported"
    # The runs that lost records first.
    grep VIOLATION "$results" | sort -t '|' -k 2,2nr | head -40
    echo "(the trees of failed runs are kept under $WORK with FAULT_KEEP=1)"
    exit 1
  fi
}

case "${1:-}" in
  --case)
    shift
    run_within "$3 $(case_named "$1" "$3" "$4" "$5" "$6") | 0 0 0 VIOLATION did not end within $CASE_BOUND s" \
      bash "$0" --one-case "$@"
    ;;
  --one-case)
    shift
    if [ "$1" = archive ]; then
      shift
      run_archive_case "$@"
    else
      run_case "$@"
    fi
    ;;
  *)
    [ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 TALMAIL_BINARY [TALMAILCTL_BINARY]" >&2; exit 2; }
    main "$@"
    ;;
esac
