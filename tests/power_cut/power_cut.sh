#!/usr/bin/env bash
# Invariants 1 and 5 (src/maillog/invariants.h): records and directories
# are synced before anything moves; every cut here must lose nothing.
# Cuts the power under TALMAIL at every system call of the end of its walk,
# its rewrite and its recovery, and checks that the board comes back whole.
#
# The board lies on a small ext4 file system in an image file on a loop
# device.  An earlier run's log is synced to the device; then one run is
# killed by strace at system call N, and the image file is copied at once,
# while still mounted and without a sync: the copy holds exactly what had
# reached the device, which is what a power cut at that moment leaves.  The
# copy is repaired with e2fsck, mounted, and one run recovers and counts the
# spool again.  Then:
#   - no record of an earlier run is lost;
#   - no record that the stopped run logged is lost once a sync had made it
#     durable (a completed fsync or fdatasync of the log in any of its names,
#     or a sync of the file system); all of them once it printed " DONE !";
#   - no record stands twice, and the totals are the sums of the records;
#   - a run that printed " DONE !" left the rewritten log as it stands after
#     a whole run, with nothing of the rewrite around it.
# Two starting points: a board whose last run ended well ("clean"), and one
# whose last rewrite was killed while it wrote the new log ("interrupted"),
# so that the stopped run recovers it first.  A third, "taylor", is a Taylor
# UUCP spool, whose runs remember the jobs they counted in a database: there
# the power is cut at every system call of the run, and once the next run
# has recovered, every mail of the spool stands in the log exactly once.
# A fourth, "archive", cuts the power at every system call of talmailctl
# archive on a log of two years: once the next run has recovered, every
# record stands in exactly one of the live log and the archive (and in the
# archive, once the stopped archive said it had moved them), and the next
# archive finishes the job.  Each in every mount mode.
#
# The test runs in a mount namespace and a process namespace of its own,
# which end with it however it ends, killed included: its mounts go with the
# first and every process it started with the second, and each image is
# mounted on a loop device that is detached once unmounted.  So nothing is
# left mounted or attached; what a killed run of an older test left, below a
# work directory that no live process works in, is cleared at the start.
#
#   power_cut.sh TALMAIL_BINARY [TALMAILCTL_BINARY]
#
# TALMAILCTL_BINARY defaults to talmailctl beside TALMAIL_BINARY.
# POWER_CUT_MODES lists the ext4 mount options tried, one word each (default
# "defaults data=writeback"); POWER_CUT_JOBS the cuts at a time (default: the
# number of CPUs; each takes a loop device); POWER_CUT_KEEP=1 keeps the work
# directory and the images of failed cuts.  Exit status 77: not root, or
# losetup, mkfs.ext4, e2fsck, strace, unshare or setpriv missing or unusable
# here: the test is skipped.
set -uo pipefail
export LC_ALL=C
export PATH="$PATH:/usr/sbin:/sbin"

HERE=$(cd "$(dirname "$0")" && pwd)
readonly HERE
# shellcheck source=tests/support/board.sh
source "$HERE/../support/board.sh"
# shellcheck source=tests/support/archive_board.sh
source "$HERE/../support/archive_board.sh"
readonly IMAGE_SIZE=32M
# A cut makes three runs at most, each within RUN_TIMEOUT, and copies,
# repairs and mounts a 32 MiB image: well below a minute besides the runs,
# on a loaded machine too.
readonly CASE_BOUND=$((3 * (RUN_TIMEOUT + RUN_KILL_AFTER) + 60))
readonly WORK_PREFIX=talmail-power-cut-

skip() {
  echo "$*: power-cut test skipped"
  exit 77
}

# The mounts and loop devices below DIR.
mounts_under() {
  local target
  findmnt -rn -o TARGET | while read -r target; do
    case "$target" in "$1"/*) echo "$target" ;; esac
  done | sort -r
}
loops_under() {
  local device file
  losetup -l -n -O NAME,BACK-FILE | while read -r device file; do
    case "$file" in "$1"/*) echo "$device" ;; esac
  done
}

# Every mount and loop device below DIR, unmounted and detached: in the
# test's namespaces a cut's own when it is stopped; outside, whatever the
# test or an earlier one that was killed left.  Another may release the same
# at the same time, so a device that is gone already is no failure.
release_under() {
  local dir=$1 target device
  mounts_under "$dir" | while read -r target; do
    umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null
  done
  loops_under "$dir" | while read -r device; do losetup -d "$device" 2>/dev/null; done
}

# "${ISOLATED[@]}" COMMAND...: COMMAND in a mount namespace and a process
# namespace of its own, which end when it ends or when the shell that started
# it does (it must be that shell's own child): its mounts and every process it
# started go with them.
readonly ISOLATED=(setpriv --pdeathsig KILL
  unshare --mount --propagation private --pid --fork --kill-child --mount-proc)

# stop_isolated PID: ends the namespaces of the test that runs as PID (the
# unshare): their first process, whose end the kernel makes the end of every
# other one; the unshare ends once they all have, and their mounts with them.
stop_isolated() {
  local first=()
  read -ra first <"/proc/$1/task/$1/children"
  kill -KILL "${first[@]:-$1}" 2>/dev/null
}

# Whether a live process works in the work directory DIR: the test's
# processes have it in their environment, an older test's too.
worked_in() {
  grep -qszxF -- "WORK=$1" /proc/[0-9]*/environ
}

# What earlier runs left that were killed, before they could release their
# mounts and loop devices and remove their work directory: one that an older
# test mounted outside a namespace of its own stays mounted until released
# here.  A directory kept on purpose (POWER_CUT_KEEP) stays.
clear_leftovers() {
  local dir
  for dir in "${TMPDIR:-/tmp}/$WORK_PREFIX"*; do
    if [ ! -d "$dir" ] || worked_in "$dir"; then continue; fi
    release_under "$dir"
    [ -e "$dir/kept" ] || rm -rf "$dir"
  done
}

# The end of the test, once its namespaces are gone: nothing may be left.
# Fails when something was.
finish() {
  local left status=0
  left=$(mounts_under "$WORK"; loops_under "$WORK")
  if [ -n "$left" ]; then
    echo "left mounted or attached after the test: $(echo "$left" | tr '\n' ' ')" >&2
    release_under "$WORK"
    status=1
  fi
  if [ -n "${POWER_CUT_KEEP:-}" ]; then
    touch "$WORK/kept"
  else
    rm -rf "$WORK"
  fi
  return $status
}

# mount_image IMAGE DIR MODE: the image mounted on DIR with the mount options
# MODE, on a loop device that is detached when it is unmounted (mount's own
# loop devices are).
mount_image() {
  local image=$1 dir=$2 mode=$3
  mkdir -p "$dir"
  mount -t ext4 -o "loop,$mode" "$image" "$dir"
}

# make_images MODE: the starting images of both scenarios, with the board
# synced to the device.  The interrupted rewrite is made on a copy of the
# board outside the image and copied onto it: the lock file's note then names
# a file of another device, so that every stopped run takes the same way
# through the recovery whichever loop device it gets (a file's identity
# holds the number of its device).
make_images() {
  local mode=$1 dir="$WORK/$1"
  use_layout_of clean
  mkdir -p "$dir"
  truncate -s "$IMAGE_SIZE" "$dir/clean.img"
  mkfs.ext4 -q -F "$dir/clean.img" || return 1
  mount_image "$dir/clean.img" "$dir/mnt" "$mode" || return 1
  make_fixture "$dir/mnt/board"
  first_run "$dir/mnt/board"
  cp -a "$dir/mnt/board" "$dir/interrupted"
  sync -f "$dir/mnt"
  umount "$dir/mnt" || return 1
  interrupt_rewrite "$dir/interrupted"
  truncate -s "$IMAGE_SIZE" "$dir/interrupted.img"
  mkfs.ext4 -q -F "$dir/interrupted.img" || return 1
  mount_image "$dir/interrupted.img" "$dir/mnt" "$mode" || return 1
  copy_board "$dir/interrupted" "$dir/mnt/board"
  sync -f "$dir/mnt"
  umount "$dir/mnt"
  rm -r "$dir/interrupted"
  truncate -s "$IMAGE_SIZE" "$dir/taylor.img"
  mkfs.ext4 -q -F "$dir/taylor.img" || return 1
  mount_image "$dir/taylor.img" "$dir/mnt" "$mode" || return 1
  make_taylor_fixture "$dir/mnt/board"
  taylor_first_run "$dir/mnt/board"
  sync -f "$dir/mnt"
  umount "$dir/mnt"
  truncate -s "$IMAGE_SIZE" "$dir/archive.img"
  mkfs.ext4 -q -F "$dir/archive.img" || return 1
  mount_image "$dir/archive.img" "$dir/mnt" "$mode" || return 1
  make_archive_board "$dir/mnt/board"
  cp "$dir/mnt/board/waffle/admin/MAILADM" "$dir/archive.original"
  sync -f "$dir/mnt"
  umount "$dir/mnt"
}

# prepare_archive MODE: one whole archive with its trace, and a cut at each
# of its system calls and after it.
prepare_archive() {
  local mode=$1
  local S="$WORK/$mode/archive" dir="$WORK/$mode/archive/cuts/0000"
  mkdir -p "$dir"
  cp "$WORK/$mode/archive.original" "$S/original"
  cp --sparse=always "$WORK/$mode/archive.img" "$dir/run.img"
  mount_image "$dir/run.img" "$dir/mnt" "$mode" || return 1
  run_archive "$dir/mnt/board" "$STRACE" -f -qq -y -o "$S/trace" >"$S/whole_out"
  [ $? -eq 0 ] || { echo "$mode archive: the traced archive failed" >&2; return 1; }
  local self_check
  self_check=$(check_archive_tree "$dir/mnt/board" "$S/original" complete)
  umount "$dir/mnt"
  rm -r "$dir"
  [ "$self_check" = "0 0 archived" ] || {
    echo "$mode archive: a whole archive fails the check: $self_check" >&2
    return 1
  }
  sed -E 's/^[0-9]+ +//; s/\(.*//' "$S/trace" | grep -Ev '^(execve|\+\+\+|---|$)' |
    awk '{ print $1, ++seen[$1] } END { print "after 0" }' |
    awk -v at="$mode archive" '{ printf "%s %04d %s\n", at, NR, $0 }'
}

# check_archive_cut DIR S: on the mounted copy, one run recovers; every
# record then stands in exactly one of the two files, in the archive once
# the stopped archive said so; the next archive finishes the job.
check_archive_cut() {
  local dir=$1 S=$2 board="$1/mnt/board" result status said=
  grep -q ' moved into ' "$dir/out" && said=complete
  run_talmail "$board" >"$dir/out2" 2>"$dir/err2"
  status=$?
  [ "$status" -eq 1 ] || { echo "0 0 VIOLATION the run after the cut ended with $status"; return; }
  result=$(check_archive_tree "$board" "$S/original" $said)
  case "$result" in *VIOLATION*) echo "$result (after the run)"; return ;; esac
  run_archive "$board" >"$dir/out3" 2>"$dir/err3"
  status=$?
  [ "$status" -eq 0 ] || { echo "${result% *} VIOLATION the next archive ended with $status"; return; }
  local after
  after=$(check_archive_tree "$board" "$S/original" complete)
  case "$after" in *VIOLATION*) echo "$after (after the next archive)"; return ;; esac
  echo "$result"
}

# The layout of SCENARIO's spool, for every run of it.
use_layout_of() {
  if [ "$1" = taylor ]; then export TALMAIL_SPOOL_LAYOUT=taylor; else unset TALMAIL_SPOOL_LAYOUT; fi
}

# prepare MODE SCENARIO: the records that stand in the starting log, one
# whole run with its trace and its records, and the list of cuts.  Every run
# sees the board under a path of the same length, so that each makes the
# same system calls (the heap grows with the paths it holds).
prepare() {
  local mode=$1 scenario=$2
  local S="$WORK/$mode/$scenario" dir="$WORK/$mode/$scenario/cuts/0000"
  use_layout_of "$scenario"
  if [ "$scenario" = archive ]; then
    prepare_archive "$mode"
    return
  fi
  mkdir -p "$dir"
  cp --sparse=always "$WORK/$mode/$scenario.img" "$dir/run.img"
  mount_image "$dir/run.img" "$dir/mnt" "$mode" || return 1
  local board="$dir/mnt/board"
  log_records "$(log_source "$board")" >"$S/earlier"
  run_talmail "$board" "$STRACE" -f -qq -y -o "$S/trace" >"$S/whole_out"
  [ $? -eq 1 ] || { echo "$mode $scenario: the traced run failed" >&2; return 1; }
  log_records "$board/waffle/admin/MAILADM" | tail -n +"$(($(wc -l <"$S/earlier") + 1))" >"$S/whole"
  local self_check
  self_check=$(check_tree "$board" earlier="$S/earlier" whole="$S/whole" strict=1)
  umount "$dir/mnt"
  rm -r "$dir"
  # Once the walk has closed the log, anything may come: its records must be
  # durable by then.
  local written synced
  read -r written synced < <(awk -v want=walk -f "$HERE/read_trace.awk" "$S/trace")
  [ "$synced" = "$written" ] ||
    echo "$mode $scenario walk | 0 0 VIOLATION the walk closed the log with $((written - synced)) of its $written records not synced" \
      >>"$WORK/walks.txt"
  [ "$self_check" = "0 0 prefix" ] || {
    echo "$mode $scenario: a whole run fails the check: $self_check" >&2
    return 1
  }
  if [ "$scenario" = taylor ]; then
    # Every call: a job counted or not is decided all through the walk.
    sed -E 's/^[0-9]+ +//; s/\(.*//' "$S/trace" | grep -Ev '^(execve|\+\+\+|---|$)' |
      awk '{ print $1, ++seen[$1] } END { print "after 0" }'
  else
    awk -v want=cuts -f "$HERE/read_trace.awk" "$S/trace"
  fi | awk -v at="$mode $scenario" '{ printf "%s %04d %s\n", at, NR, $0 }'
}

# run_cut MODE SCENARIO ID SYSCALL N: one stopped run, the cut, the recovery
# and the check; prints one result line.
run_cut() {
  local mode=$1 scenario=$2 id=$3 syscall=$4 n=$5
  local S="$WORK/$mode/$scenario" what="kill at $syscall #$n"
  local dir="$S/cuts/$id"
  use_layout_of "$scenario"
  [ "$syscall" = after ] && what="after the run"
  mkdir -p "$dir"
  CUT_DIR=$dir
  trap 'release_under "$CUT_DIR"' EXIT
  local board="$dir/mnt/board" inject=()
  [ "$syscall" = after ] || inject=(-e "inject=$syscall:signal=SIGKILL:when=$n")
  cp --sparse=always "$WORK/$mode/$scenario.img" "$dir/run.img"
  mount_image "$dir/run.img" "$dir/mnt" "$mode" || { echo "$mode $scenario $what | 0 0 VIOLATION cannot mount"; return; }
  local stopped=run_talmail expected=137
  [ "$scenario" = archive ] && stopped=run_archive
  "$stopped" "$board" "$STRACE" -f -qq -y -o "$dir/trace" "${inject[@]}" >"$dir/out" 2>"$dir/err"
  local status=$?
  # The power cut: what the device holds at this moment.
  cp --sparse=always "$dir/run.img" "$dir/cut.img"
  umount "$dir/mnt"
  rm "$dir/run.img"
  local verdict=
  [ "$syscall" = after ] && expected=1
  [ "$syscall" = after ] && [ "$scenario" = archive ] && expected=0
  # An archive that made fewer calls of the kind than the traced whole one
  # (a name looked up again or not as the directory's time stamp and the
  # clock's tick fall) ran to its end: the cut comes after it.
  if [ "$scenario" = archive ] && [ "$status" -eq 0 ] &&
    [ "$(grep -Ec "^[0-9]+ +$syscall\(" "$dir/trace")" -lt "$n" ]; then
    expected=0 what="$what (not reached: a cut after the archive)"
  fi
  [ "$status" -eq "$expected" ] || verdict="the stopped run ended with $status, not $expected"
  e2fsck -fy "$dir/cut.img" >"$dir/fsck" 2>&1
  local fsck=$?
  [ "$fsck" -lt 4 ] || verdict="e2fsck could not repair the file system (status $fsck)"
  local result="0 0 VIOLATION cannot mount the repaired copy"
  if mount_image "$dir/cut.img" "$dir/mnt" "$mode"; then
    if [ "$scenario" = taylor ]; then
      result=$(check_taylor_cut "$dir" "$S")
    elif [ "$scenario" = archive ]; then
      result=$(check_archive_cut "$dir" "$S")
    else
      result=$(check_cut "$dir" "$S")
    fi
    umount "$dir/mnt"
  fi
  local lost doubled outcome
  read -r lost doubled outcome <<<"$result"
  [ -z "$verdict" ] || outcome="VIOLATION $verdict"
  echo "$mode $scenario $what | $lost $doubled $outcome"
  case "$outcome" in
    *VIOLATION*) [ -n "${POWER_CUT_KEEP:-}" ] || rm -rf "$dir" ;;
    *) rm -rf "$dir" ;;
  esac
}

# check_cut DIR S: on the mounted copy, what the stopped run must have left,
# then one run, then the log.
check_cut() {
  local dir=$1 S=$2 board="$1/mnt/board" written synced
  read -r written synced < <(awk -v want=logged -f "$HERE/read_trace.awk" "$dir/trace")
  local done=0
  grep -q ' DONE !' "$dir/out" && done=1
  [ "$done" -eq 0 ] || synced=$(wc -l <"$S/whole")
  head -n "$synced" "$S/whole" >"$dir/synced"
  head -n "$written" "$S/whole" | tail -n +"$((synced + 1))" >"$dir/unsynced"
  local rewritten=
  if [ "$done" -eq 1 ]; then
    # Only the log as the stopped run left it: no follow-up run to hold its
    # records against yet.
    rewritten=$(check_tree "$board" earlier="$S/earlier" faulted="$dir/synced" may_differ=1)
  fi
  run_talmail "$board" >"$dir/out2" 2>"$dir/err2"
  local status=$?
  local result
  if [ "$status" -ne 1 ]; then
    result="0 0 VIOLATION the run after the cut ended with $status"
  else
    result=$(check_tree "$board" earlier="$S/earlier" faulted="$dir/synced" \
      optional="$dir/unsynced" whole="$S/whole" strict=1)
  fi
  case "$rewritten" in
    *VIOLATION*)
      local lost doubled outcome
      read -r lost doubled outcome <<<"$result"
      result="$lost $doubled VIOLATION printed DONE, but the cut left no rewritten log: ${rewritten#*VIOLATION }"
      ;;
  esac
  local counts="logged $written, synced $synced"
  case "$result" in
    *VIOLATION*) ;;
    *)
      # The records the cut may take, and did: how far the device had got.
      local standing
      standing=$(log_records "$board/waffle/admin/MAILADM" | wc -l)
      standing=$((standing - $(wc -l <"$S/earlier") - $(wc -l <"$S/whole")))
      counts+=", unsynced gone $((written - standing))"
      ;;
  esac
  echo "$result ($counts)"
}

# check_taylor_cut DIR S: on the mounted copy of a Taylor spool, one run and
# then another: each mail of the spool stands in the log exactly once after
# the first, the totals are up to date, and the second counts nothing again.
check_taylor_cut() {
  local dir=$1 S=$2 board="$1/mnt/board" status result pass
  for pass in 1 2; do
    run_talmail "$board" >"$dir/out$pass" 2>"$dir/err$pass"
    status=$?
    [ "$status" -eq 1 ] || { echo "0 0 VIOLATION run $pass after the cut ended with $status"; return; }
    result=$(check_tree "$board" earlier="$S/earlier" whole="$S/whole" strict=1)
    case "$result" in
      *VIOLATION*) echo "$result (after run $pass)"; return ;;
    esac
  done
  echo "$result"
}

report() {
  local results=$1 mode failed=0
  for mode in $MODES; do
    awk -F ' [|] ' -v mode="$mode" '
      index($1, mode " ") == 1 {
        split($2, f, " "); cuts++; lost += f[1]; doubled += f[2]; bad += /VIOLATION/
        if (match($2, /unsynced gone -?[0-9]+/)) gone += substr($2, RSTART + 14, RLENGTH - 14)
      }
      END {
        printf "power cut: %d cuts, %d lost, %d doubled (mount -o %s; %d violations;", cuts, lost, doubled, mode, bad
        printf " %d records not yet synced gone with the cut, as they may be)\n", gone
      }' "$results"
    awk -F ' [|] ' -v mode="$mode" '
      index($1, mode " archive ") == 1 { split($2, f, " "); n++; lost += f[1]; doubled += f[2]; bad += /VIOLATION/ }
      END { printf "power cut of the archive: %d cuts, %d lost, %d doubled (mount -o %s; %d violations)\n", n, lost, doubled, mode, bad }' \
      "$results"
  done
  if [ -s "$WORK/walks.txt" ]; then
    failed=1
    cat "$WORK/walks.txt"
  fi
  if grep -q VIOLATION "$results"; then
    failed=1
    grep VIOLATION "$results" | sort -t '|' -k 2,2nr | head -40
    echo "(with POWER_CUT_KEEP=1 the images of failed cuts stay under $WORK)"
  fi
  [ "$(wc -l <"$results")" -eq "$(wc -l <"$WORK/cuts.txt")" ] || { echo "cuts missing from the report"; failed=1; }
  return $failed
}

# The test itself, in its namespaces (see ISOLATED).
test_isolated() {
  MODES=${POWER_CUT_MODES:-defaults data=writeback}
  export MODES

  # A loop device and an ext4 mount must work here at all.
  truncate -s "$IMAGE_SIZE" "$WORK/probe.img"
  mkfs.ext4 -q -F "$WORK/probe.img" >/dev/null 2>&1 || skip "mkfs.ext4 cannot make a file system"
  mount_image "$WORK/probe.img" "$WORK/probe" defaults 2>/dev/null || skip "no loop device can be mounted"
  umount "$WORK/probe"
  rm "$WORK/probe.img"

  local mode scenario
  for mode in $MODES; do
    make_images "$mode" || { echo "cannot make the images for mount -o $mode"; exit 1; }
    for scenario in clean interrupted taylor archive; do
      prepare "$mode" "$scenario" >>"$WORK/cuts.txt" || exit 1
    done
  done
  local jobs=${POWER_CUT_JOBS:-$(nproc)}
  bound_note "$(wc -l <"$WORK/cuts.txt")" cuts "$jobs"
  xargs -r -P "$jobs" -L 1 bash "$0" --cut <"$WORK/cuts.txt" >"$WORK/results.txt"
  report "$WORK/results.txt"
}

main() {
  [ "$(id -u)" -eq 0 ] || skip "not root"
  local tool
  for tool in losetup mkfs.ext4 e2fsck strace findmnt mount umount unshare setpriv; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  STRACE=$(command -v strace)
  "$STRACE" -f -qq -o /dev/null -e inject=getpid:error=EIO:when=1 true 2>/dev/null ||
    skip "strace cannot trace here"
  "${ISOLATED[@]}" true 2>/dev/null || skip "unshare cannot make a mount and a process namespace here"
  TALMAIL=$(realpath "$1")
  TALMAILCTL=$(realpath "${2:-$(dirname "$TALMAIL")/talmailctl}")
  [ -x "$TALMAILCTL" ] || skip "no talmailctl at $TALMAILCTL"
  clear_leftovers
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/${WORK_PREFIX}XXXXXX")
  export TALMAIL TALMAILCTL STRACE WORK POWER_CUT_KEEP
  "${ISOLATED[@]}" bash "$0" --isolated &
  local test=$! status
  # Stopped, the test ends its namespaces at once, and with them every cut.
  trap 'stop_isolated "$test"' INT TERM HUP
  wait "$test"
  status=$?
  # A signal ends the wait before the namespaces have ended.
  while kill -0 "$test" 2>/dev/null; do
    wait "$test"
    status=$?
  done
  finish || status=1
  exit "$status"
}

case "${1:-}" in
  --cut)
    shift
    run_within "$1 $2 cut $3 at $4 #$5 | 0 0 VIOLATION did not end within $CASE_BOUND s" \
      bash "$0" --one-cut "$@"
    ;;
  --one-cut)
    shift
    run_cut "$@"
    ;;
  --isolated) test_isolated ;;
  *)
    [ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 TALMAIL_BINARY [TALMAILCTL_BINARY]" >&2; exit 2; }
    main "$@"
    ;;
esac
