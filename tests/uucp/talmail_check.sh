#!/usr/bin/env bash
# TALMAIL on a Linux UUCP node: the TALMAIL_CHECK of taylor_spool_test.sh.
# After each call it sets up (once) a board for the receiving node, its
# admin directory outside the spool, and runs talmail with
# TALMAIL_SPOOL_LAYOUT=taylor on the waiting jobs.  It checks:
#   - one record per recipient of each mail of the call (a mail queued for
#     several recipients, bare or in parentheses as a batching mailer queues
#     it, costs each of them the mail), and none for the news and other jobs;
#   - each record is the one the same data file gives in the board's own
#     layout for that recipient (the mails copied into a board spool, one
#     job per recipient, counted by talmail there);
#   - a listed system that has not called yet is a note: the run ends with 0;
#   - on a copy of the spool: a system with jobs that the site list leaves
#     out is told, and a run as a user who cannot read the spool's 0600 files
#     counts nothing, says why and ends with 3, so that uuxqt is not run;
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
  # larch has not called yet: Taylor UUCP has no directory for it.
  printf '# The systems whose mail is counted.\n%s\nlarch\n' "$TN_SITE" >"$dir/system/sites"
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
grep -q '^Note: system >larch< has no directory in the spool yet' "$BOARD/run.$TN_CALL.out" ||
  fail "no note of the listed system without a directory"
[[ -z $(find "$TN_SPOOL" -iname 'x.ok') ]] ||
  fail "talmail wrote a work list into the spool"

tr -d '\r' <"$log" | grep ' Site: ' | sed -n "${before},\$p" >"$BOARD/new.$TN_CALL" || true

# The recipients of a C line's rmail, one a line: bare words, and words in
# parentheses as one address without them.
recipients_of() {
  python3 -c '
import re, sys
for address in re.findall(r"\(([^)]*)\)?|(\S+)", sys.argv[1]):
    if address[0] or address[1]:
        print(address[0] or address[1])' "$1"
}

# The same data files in the board's layout: one execute file and one data
# file per recipient of each mail.
plain=$TN_DIR/talmail-plain.$TN_CALL
rm -rf "$plain"
make_board "$plain" "$plain/spool"
mkdir -p "$plain/spool/$TN_SITE"
n=0
while IFS=$'\t' read -r _ data recipients; do
  while read -r recipient; do
    n=$((n + 1))
    printf 'U root %s\nF D.%s%04d\nC rmail %s\n' "$TN_SITE" "$TN_SITE" "$n" "$recipient" \
      >"$plain/spool/$TN_SITE/X$(printf %04d "$n").X"
    cp "$TN_SPOOL/$TN_SITE/D./$data" "$plain/spool/$TN_SITE/D$(printf %04d "$n").D"
  done < <(recipients_of "$recipients")
done <"$TN_MAILS"
[[ $(wc -l <"$BOARD/new.$TN_CALL") == "$n" ]] ||
  fail "call $TN_CALL: $(wc -l <"$BOARD/new.$TN_CALL") records, $n recipients of its mails"
! grep -v " Site: $TN_SITE, " "$BOARD/new.$TN_CALL" || fail "a record of another site"
in_board "$plain" "$TALMAIL" talmail.cfg >/dev/null 2>&1 || true
[[ $(cut -c19- "$BOARD/new.$TN_CALL" | sort) == $(records "$plain/admin/mailadm") ]] ||
  fail "call $TN_CALL: the records differ from the board layout's of the same data files"

# On a copy of the spool, with a system that the site list leaves out: the
# run as the spool's owner says so and counts the listed system's mail; a
# run as nobody, who cannot read the 0600 files, counts nothing and fails.
copy=$TN_DIR/talmail-copy.$TN_CALL
rm -rf "$copy"
mkdir -p "$copy"
cp -a "$TN_SPOOL" "$copy/spool"
mkdir -p "$copy/spool/birch/X." "$copy/spool/birch/D."
printf 'U uucp birch\nF D.birchN0001\nC rmail anna\n' >"$copy/spool/birch/X./X.birchN0001"
printf 'From: b@birch\n\nhi\n' >"$copy/spool/birch/D./D.birchN0001"
make_board "$copy/board" "$copy/spool"
chown -R --reference="$TN_SPOOL" "$copy"
chmod 0755 "$copy"
# As the spool's owner, as the node's units run it.
owner_run() {
  local as=()
  [[ $(id -u) == "$(stat -c %u "$TN_SPOOL")" ]] ||
    as=(setpriv --reuid="$(stat -c %u "$TN_SPOOL")" --regid="$(stat -c %g "$TN_SPOOL")" --clear-groups)
  in_board "$copy/board" env TALMAIL_SPOOL_LAYOUT=taylor TALMAIL_EXIT=unix "${as[@]}" "$TALMAIL" \
    talmail.cfg
}
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  # nobody may write the board, but not read the spool's files.
  chmod 0777 "$copy/board/admin"
  status=0
  out=$(in_board "$copy/board" env TALMAIL_SPOOL_LAYOUT=taylor TALMAIL_EXIT=unix \
    setpriv --reuid=65534 --regid=65534 --clear-groups "$TALMAIL" talmail.cfg 2>&1) || status=$?
  [[ $status == 3 ]] || fail "a run as nobody over the spool's 0600 files ended with $status: $out"
  # The execute files are 0600 too: each is named as one it could not open.
  [[ $(grep -c '^Coud not open >X\.' <<<"$out") == "$(find "$copy/spool/$TN_SITE/X." -type f | wc -l)" ]] ||
    fail "a run as nobody did not name each job it could not read: $out"
  ! grep -q ' Site: ' "$copy/board/admin/mailadm" ||
    fail "a run as nobody logged records: $(cat "$copy/board/admin/mailadm")"
  rm -rf "${copy:?}/board/admin"/*
  chmod 0755 "$copy/board/admin"
fi
status=0
out=$(owner_run 2>&1) || status=$?
[[ $status == 0 ]] || fail "the run over the copy ended with $status: $out"
grep -q "^Sorry, system >birch< of the spool holds 1 execute files but is not in the site list" \
  <<<"$out" || fail "the system left out of the site list was not told: $out"
[[ $(tr -d '\r' <"$copy/board/admin/mailadm" | grep -c ' Site: ') == "$n" ]] ||
  fail "the run over the copy logged other records than the node's"
! grep -q ' Site: birch' "$copy/board/admin/mailadm" || fail "the system left out was counted"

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
