#!/usr/bin/env bash
# A failure's message names the reason of the call that failed, not of a
# call made since.  Runs TALMAIL over the small BBS tree with one call on
# the mail log failing (strace's fault injection): the first write of the
# walk's records, or the sync that stores them, each with ENOSPC and with
# EIO.  Where the write fails, the scan still removes the site's work list
# before the records are stored, and that removal fails too, with another
# error: the message must give the first failure's own text all the same.
#
#   failure_reason.sh TALMAIL_BINARY
#
# Exit status 77 means strace is missing or cannot trace here: the test is
# skipped.
set -uo pipefail
export LC_ALL=C

HERE=$(cd "$(dirname "$0")" && pwd)
readonly HERE
# shellcheck source=tests/support/board.sh
source "$HERE/../support/board.sh"

# SYSCALL ERRNO LATER the reason the message must give: SYSCALL fails on
# the mail log with ERRNO, and then the next call LATER ("syscall:errno",
# or "-" for none) fails too.
readonly CASES="write ENOSPC unlink:EIO No space left on device
write EIO unlink:EACCES Input/output error
fsync ENOSPC - No space left on device
fsync EIO - Input/output error"

# nth_call_on_log TRACE SYSCALL: which call of SYSCALL in TRACE (strace -y)
# is the first one on the mail log itself; empty when none is.
nth_call_on_log() {
  grep -E "^[0-9]+ +$2\(" "$1" | grep -n "/waffle/admin/MAILADM>" | head -1 | cut -d: -f1
}

# calls_before TRACE SYSCALL N LATER: how many calls of LATER come before the
# Nth call of SYSCALL in TRACE.
calls_before() {
  awk -v syscall="$2" -v n="$3" -v later="$4" '
    $2 ~ "^" syscall "\\(" && ++seen == n { print count + 0; exit }
    $2 ~ "^" later "\\(" { count++ }' "$1"
}

main() {
  STRACE=$(command -v strace) || { echo "strace is missing: skipped"; exit 77; }
  TALMAIL=$(realpath "$1")
  export TALMAIL
  if ! "$STRACE" -f -qq -o /dev/null -e inject=getpid:error=EIO:when=1 true 2>/dev/null; then
    echo "strace cannot trace here: skipped"
    exit 77
  fi
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/talmail-reason-XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
  make_fixture "$WORK/board"
  first_run "$WORK/board"
  local failures=0 syscall errno later reason n tree traced
  while read -r syscall errno later reason; do
    tree="$WORK/$syscall-$errno"
    traced=$syscall
    [ "$later" = - ] || traced+=",${later%%:*}"
    copy_board "$WORK/board" "$tree.whole"
    run_talmail "$tree.whole" "$STRACE" -f -qq -y -o "$WORK/trace" -e "trace=$traced" >/dev/null
    n=$(nth_call_on_log "$WORK/trace" "$syscall")
    if [ -z "$n" ]; then
      echo "FAIL $syscall:$errno: a whole run makes no $syscall on the mail log"
      failures=$((failures + 1))
      continue
    fi
    local faults=(-e "inject=$syscall:error=$errno:when=$n") what="$syscall:$errno"
    [ "$later" = - ] || what+=" then $later"
    if [ "$later" != - ]; then
      local m
      m=$(($(calls_before "$WORK/trace" "$syscall" "$n" "${later%%:*}") + 1))
      faults+=(-e "inject=${later%%:*}:error=${later#*:}:when=$m")
    fi
    copy_board "$WORK/board" "$tree"
    run_talmail "$tree" "$STRACE" -f -qq -o "$WORK/faulted" -e "trace=$traced" "${faults[@]}" \
      >"$WORK/out" 2>&1
    local expected="Sorry, could not store output logfile >c:\\waffle\\admin\\mailadm< on disk: $reason."
    if [ "$(grep -c '(INJECTED)' "$WORK/faulted")" -ne $((${#faults[@]} / 2)) ]; then
      echo "FAIL $what: not every fault was injected"
      failures=$((failures + 1))
    elif grep -aqF -- "$expected" "$WORK/out"; then
      echo "ok $what: $reason"
    else
      echo "FAIL $what (call $n): no line \"$expected\"; the run said:"
      grep -a "on disk" "$WORK/out" || tail -5 "$WORK/out"
      failures=$((failures + 1))
    fi
  done <<<"$CASES"
  [ "$failures" -eq 0 ]
}

[ $# -eq 1 ] || { echo "usage: $0 TALMAIL_BINARY" >&2; exit 2; }
main "$1"
