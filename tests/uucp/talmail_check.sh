#!/usr/bin/env bash
# TALMAIL on a Linux UUCP node: the TALMAIL_CHECK of taylor_spool_test.sh.
# After each call it sets up (once) a board for the receiving node, its
# admin directory outside the spool, and runs talmail with
# TALMAIL_SPOOL_LAYOUT=taylor on the waiting jobs.  It checks:
#   - one record per mail of the call, for its recipients, and none for the
#     news and other jobs;
#   - each record is the one the same data file gives in the board's own
#     layout (the mails copied into a board spool, counted by talmail there);
#   - talmailctl queue lists, before the run, exactly the records the run
#     then logs;
#   - after the second call the run counts exactly the new jobs, the first
#     call's having been delivered by uuxqt in between.
# Needs TALMAIL and TALMAILCTL (the binaries) and the TN_* variables.
set -euo pipefail
export LC_ALL=C

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

: "${TALMAIL:?the talmail binary}" "${TALMAILCTL:?the talmailctl binary}"
: "${TN_SPOOL:?}" "${TN_SITE:?}" "${TN_CALL:?}" "${TN_MAILS:?}" "${TN_DIR:?}"

# The whole host as drive C:, so that the spool and the board are named by
# their host paths.
dos_path() { printf 'c:%s' "${1//\//\\}"; }

BOARD=$TN_DIR/talmail-board
# make_board DIR SPOOL: a board whose site list names the sending system.
make_board() {
  local dir=$1 spool=$2
  mkdir -p "$dir/admin" "$dir/system" "$dir/bin"
  printf 'node: leafnode\nalias: leafnode.uucp\nspool: %s\nwaffle: %s\n' \
    "$(dos_path "$spool")" "$(dos_path "$dir")" >"$dir/system/static"
  printf '# The systems whose mail is counted.\n%s\n' "$TN_SITE" >"$dir/system/sites"
  printf '%s\n%s\nwhole\n' "$(dos_path "$dir/system/sites")" \
    "$(dos_path "$dir/admin/mailadm")" >"$dir/bin/talmail.cfg"
}

# in_board DIR CMD…: CMD in the board's bin directory with its environment.
in_board() {
  local dir=$1
  shift
  (cd "$dir/bin" && env TALMAIL_DRIVE_C=/ WAFFLE="$(dos_path "$dir/system/static")" "$@")
}

# The records of a mail log without their date stamps, sorted.
records() { tr -d '\r' <"$1" | grep ' Site: ' | cut -c19- | sort || true; }

[[ -d $BOARD ]] || make_board "$BOARD" "$TN_SPOOL"
log=$BOARD/admin/mailadm
before=1
# Records stand before the summary block of the last rewrite.
[[ -f $log ]] && before=$(($(grep -c ' Site: ' "$log") + 1))

in_board "$BOARD" env TALMAIL_SPOOL_LAYOUT=taylor "$TALMAILCTL" queue -f json --charset ISO-8859-1 \
  'talmail.cfg' >"$BOARD/queue.$TN_CALL.json" || fail "talmailctl queue failed"
status=0
in_board "$BOARD" env TALMAIL_SPOOL_LAYOUT=taylor TALMAIL_EXIT=unix "$TALMAIL" talmail.cfg \
  >"$BOARD/run.$TN_CALL.out" 2>&1 || status=$?
cat "$BOARD/run.$TN_CALL.out"
[[ $status == 0 ]] || fail "talmail ended with $status"
[[ -z $(find "$TN_SPOOL" -iname 'x.ok') ]] ||
  fail "talmail wrote a work list into the spool"

tr -d '\r' <"$log" | grep ' Site: ' | sed -n "${before},\$p" >"$BOARD/new.$TN_CALL" || true
[[ $(wc -l <"$BOARD/new.$TN_CALL") == $(wc -l <"$TN_MAILS") ]] ||
  fail "call $TN_CALL: $(wc -l <"$BOARD/new.$TN_CALL") records, $(wc -l <"$TN_MAILS") mails"
[[ $(cut -f3 "$TN_MAILS" | sort) == $(sed 's/.* Site: [^,]*, To: \(.*\), From: .*/\1/' \
  "$BOARD/new.$TN_CALL" | sort) ]] || fail "call $TN_CALL: the recipients differ from the mails'"
! grep -v " Site: $TN_SITE, " "$BOARD/new.$TN_CALL" || fail "a record of another site"

# The same data files in the board's layout: one execute file and one data
# file per mail, the recipients on the same rmail line.
plain=$TN_DIR/talmail-plain.$TN_CALL
rm -rf "$plain"
make_board "$plain" "$plain/spool"
mkdir -p "$plain/spool/$TN_SITE"
n=0
while IFS=$'\t' read -r _ data recipients; do
  n=$((n + 1))
  printf 'U root %s\nF D.%s%04d\nC rmail %s\n' "$TN_SITE" "$TN_SITE" "$n" "$recipients" \
    >"$plain/spool/$TN_SITE/X$(printf %04d "$n").X"
  cp "$TN_SPOOL/$TN_SITE/D./$data" "$plain/spool/$TN_SITE/D$(printf %04d "$n").D"
done <"$TN_MAILS"
in_board "$plain" "$TALMAIL" talmail.cfg >/dev/null 2>&1 || true
[[ $(cut -c19- "$BOARD/new.$TN_CALL" | sort) == $(records "$plain/admin/mailadm") ]] ||
  fail "call $TN_CALL: the records differ from the board layout's of the same data files"

# queue: the records it lists are the run's.
python3 - "$BOARD/queue.$TN_CALL.json" "$BOARD/new.$TN_CALL" <<'EOF' || fail "queue and the run disagree"
import json, re, sys
jobs = json.load(open(sys.argv[1]))["jobs"]
listed = sorted((j["recipient"], j["sender"], j["length"]) for j in jobs if j["record"] == "record")
pattern = re.compile(r".{17} Site: [^,]*, To: (.*), From: (.*), Len: (\d+)$")
logged = sorted((m[1], m[2], int(m[3])) for m in map(pattern.match, open(sys.argv[2], encoding="latin-1").read().splitlines()))
others = [j for j in jobs if j["kind"] != "mail"]
if not others:
    sys.exit("queue lists no news or other job")
if [tuple(x) for x in listed] != logged:
    sys.exit(f"queue {listed} run {logged}")
EOF
echo "talmail_check: call $TN_CALL: $(wc -l <"$BOARD/new.$TN_CALL") records, as the board's layout and queue give them"
