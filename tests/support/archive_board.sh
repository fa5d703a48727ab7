# The archive's part of the fault injection and the power cuts: a board
# whose log holds two years in its rewritten shape, talmailctl archive run
# on it, and the check that, after whatever stopped it and the next run's
# recovery, every record stands in exactly one of the live log and the
# archive.  Sourced after board.sh; the tests set TALMAILCTL (the binary).
# shellcheck shell=bash

readonly ARCHIVE_BEFORE=1997-01-01
readonly ARCHIVE_NAME=mailadm-1996-01-02-1996-12-30

# make_archive_board ROOT: the fixture's board without mail in its spool,
# so that the runs that recover an archive add nothing; its log, MAILADM,
# holds six records of 1996 and four of 1997 and its block.
make_archive_board() {
  local root=$1
  make_fixture "$root"
  printf '' >"$root/spool/sites"
  {
    printf '%s\r\n' \
      '02-Jan-1996 08:00 Site: hubnode, To: anna, From: karl@hub.example, Len: 1000' \
      '17-Mar-1996 09:10 Site: farmnet, To: bert, From: olga@farm.example, Len: 200' \
      '01-May-1996 10:20 Site: hubnode, To: fred@far.away, From: karl@hub.example, Len: 30' \
      '30-Jun-1996 11:30 Site: farmnet, To: erik, From: FERR, Len: 0' \
      '12-Sep-1996 12:40 Site: oldhub, To: anna, From: emil@old.example, Len: 4000' \
      '30-Dec-1996 23:59 Site: hubnode, To: dora, From: karl@hub.example, Len: 50' \
      '01-Jan-1997 00:00 Site: hubnode, To: anna, From: karl@hub.example, Len: 7' \
      '15-Feb-1997 13:00 Site: farmnet, To: bert, From: olga@farm.example, Len: 600' \
      '20-Mar-1997 14:10 Site: oldhub, To: carl, From: emil@old.example, Len: 80' \
      '02-Apr-1997 15:20 Site: farmnet, To: dora, From: olga@farm.example, Len: 9' \
      '' \
      'Amount:________02-Apr-1997 15:21' \
      'Total:   To: anna, Sum: 5007' \
      'Total:   To: bert, Sum: 800' \
      'Total:   To: erik, Sum: 0' \
      'Total:   To: dora, Sum: 59' \
      'Total:   To: carl, Sum: 80' \
      ''
  } >"$root/waffle/admin/MAILADM"
}

# The archive's block once it is done: each user's total after its last
# record.
archive_block() {
  printf '%s\r\n' '' 'Amount:________30-Dec-1996 23:59' 'Total:   To: anna, Sum: 5000' \
    'Total:   To: bert, Sum: 200' 'Total:   To: erik, Sum: 0' 'Total:   To: dora, Sum: 50' ''
}

# run_archive TREE [strace options...]: talmailctl archive in TREE, as a
# sysop starts it beside the board's runs.
run_archive() {
  local tree=$1
  shift
  (cd "$tree" && exec env -i TALMAIL_DRIVE_C="$tree" WAFFLE="$STATIC" \
    ${ASAN_OPTIONS+"ASAN_OPTIONS=$ASAN_OPTIONS"} ${UBSAN_OPTIONS+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
    timeout -k "$RUN_KILL_AFTER" "$RUN_TIMEOUT" "$@" "$TALMAILCTL" archive \
    --before "$ARCHIVE_BEFORE" "$CONFIG")
}

# The record lines of the log and of its archive in TREE, each file's own.
records_of() { tr -d '\r' <"$1" | awk '!/^(Amount:|Total:)/ && /To:/'; }

# check_archive_tree TREE ORIGINAL [complete]: after the recovery, the
# records of the log ORIGINAL stand in TREE's log and archive, each exactly
# once; the log keeps its block as it was, and an archive ends with its
# closing block; nothing else lies in the admin directory.  With
# `complete`, the archive must be there and hold every record of 1996.
# Prints "<lost> <doubled> <outcome>" as check_tree does.
check_archive_tree() {
  local tree=$1 original=$2 complete=${3:-} admin="$1/waffle/admin"
  local archive="$admin/$ARCHIVE_NAME"
  local counts
  counts=$( { records_of "$admin/MAILADM"; [ -f "$archive" ] && records_of "$archive"; } |
    awk -v original="$original" '
      BEGIN {
        while ((getline line < original) > 0) {
          sub(/\r$/, "", line)
          if (line !~ /^(Amount:|Total:)/ && line ~ /To:/) want[line]++
        }
      }
      { have[$0]++ }
      END {
        for (r in want) if (have[r] < want[r]) lost += want[r] - have[r]
        for (r in have) if (have[r] > want[r] + 0) doubled += have[r] - want[r]
        print lost + 0, doubled + 0
      }')
  local names expected="MAILADM talmail.lck "
  names=$(find "$admin" -mindepth 1 -maxdepth 1 ! -name talmail -printf '%f\n' | sort | tr '\n' ' ')
  [ -f "$archive" ] && expected="MAILADM $ARCHIVE_NAME talmail.lck "
  local block
  block=$(tr -d '\r' <"$admin/MAILADM" | sed -n '/^Amount:/,$p')
  if [ "$names" != "$expected" ]; then
    echo "$counts VIOLATION the admin directory holds: $names"
  elif [ "$block" != "$(tr -d '\r' <"$original" | sed -n '/^Amount:/,$p')" ]; then
    echo "$counts VIOLATION the live log's block changed"
  elif [ -f "$archive" ] && [ "$(sed -n '/^\r$/,$p' "$archive")" != "$(archive_block)" ]; then
    echo "$counts VIOLATION the archive does not end with its closing block"
  elif [ -n "$complete" ] && [ ! -f "$archive" ]; then
    echo "$counts VIOLATION no archive after a whole archive"
  elif [ -f "$archive" ] && [ "$(records_of "$archive" | wc -l)" -ne 6 ]; then
    echo "$counts VIOLATION the archive holds $(records_of "$archive" | wc -l) records, not 6"
  elif [ -f "$archive" ]; then
    echo "$counts archived"
  else
    echo "$counts undone"
  fi
}
