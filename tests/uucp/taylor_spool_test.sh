#!/usr/bin/env bash
# A Taylor UUCP spool, made by the real programs, as a Linux node's TALMAIL
# finds it: two nodes on one machine (two_nodes.sh), mail of several shapes,
# a news job and other jobs queued on the sender with uux, one call, and the
# jobs waiting in the receiver's spool because its uucico never starts
# uuxqt.  Checks what the call leaves there, that uuxqt then hands exactly
# those jobs to the stand-in commands and removes them, and that a second
# call brings exactly the new ones.
#
#   taylor_spool_test.sh
#
# TALMAIL_CHECK, when set, is a shell command run (bash -c) after each call,
# while the jobs wait and before uuxqt delivers them; its failure fails the
# test.  It is given, in the environment:
#   TN_SPOOL  the receiver's spool directory (system directories below it)
#   TN_SITE   the sending system's name, its directory below TN_SPOOL
#   TN_CALL   1 after the first call, 2 after the second
#   TN_MAILS  a file of the mail jobs brought by that call, one line each:
#             execute file, TAB, data file, TAB, the recipients (blank-separated)
#   TN_DIR    the two nodes' directory; "two_nodes.sh as-uucp $TN_DIR CMD…"
#             runs CMD as the user that owns the spool
#   TN_HARNESS the path of two_nodes.sh
# Unset, nothing runs there.
#
# Exit status 77: the UUCP suite is missing, or the machine's mailer cannot
# be kept out of reach; the test is skipped.  TN_KEEP=1 keeps the
# directory and says where it is.
set -euo pipefail
export LC_ALL=C

HERE=$(cd "$(dirname "$0")" && pwd)
readonly HERE
# shellcheck source=SCRIPTDIR/two_nodes.sh
source "$HERE/two_nodes.sh"

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

tn_find_programs || skip "$TN_REASON"
if [[ $(id -u) == 0 ]]; then
  id uucp >/dev/null 2>&1 || skip "running as root, and there is no uucp user to run UUCP as"
  command -v runuser >/dev/null 2>&1 || skip "running as root, and runuser is missing"
fi
command -v unshare >/dev/null 2>&1 || skip "unshare is missing: the machine's mailer could not be kept out of reach"
tn_check_guard || skip "$TN_REASON"

WORK=$(mktemp -d)
cleanup() {
  if [[ ${TN_KEEP-} == 1 ]]; then
    echo "kept: $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT
chmod 0755 "$WORK"
tn_setup "$WORK/nodes"
JOBS=$WORK/jobs
mkdir -p "$JOBS"
SPOOL=$(tn_spool "$TN_RECEIVER")
SITE_DIR=$SPOOL/$TN_SENDER
DELIVERED=$(tn_delivered)

# --- the jobs --------------------------------------------------------------
# Each job NAME leaves, under JOBS: NAME.in (what the command is to read),
# NAME.c (the C line the receiver should find), NAME.kind, for a job whose
# data travels as a named file NAME.file (that file's name), and its name in
# the list of its call (call1, call2).

# job CALL NAME [UUX-OPTIONS…] 'COMMAND ARGS…' <INPUT
job() {
  local call=$1 name=$2
  shift 2
  local command=${!#}
  cat >"$JOBS/$name.in"
  printf 'C %s\n' "$command" >"$JOBS/$name.c"
  echo "${command%% *}" >"$JOBS/$name.kind"
  echo "$name" >>"$JOBS/$call"
  tn_queue "$@" <"$JOBS/$name.in" || fail "uux could not queue $name"
}

# A job whose data travels as a named file, not as its standard input:
#   file_job CALL NAME 'COMMAND ARGS…' FILE
file_job() {
  local call=$1 name=$2 command=$3 file=$4
  cp "$file" "$JOBS/$name.in"
  basename "$file" >"$JOBS/$name.file"
  printf 'C %s %s\n' "$command" "$(basename "$file")" >"$JOBS/$name.c"
  echo "${command%% *}" >"$JOBS/$name.kind"
  echo "$name" >>"$JOBS/$call"
  tn_uux "$TN_RECEIVER!$command !$file" || fail "uux could not queue $name"
}

mail_head() { printf 'Received: by %s; Mon, 3 Jun 2024 10:00:00 +0000\n' "$TN_SENDER"; }

queue_first() {
  printf 'From joe Mon Jun  3 10:00:00 2024 remote from far\n%s\nSubject: only a From_ line\n\nHello sysop.\n' \
    "$(mail_head)" | job call1 from_line 'rmail sysop'
  printf 'From: Joe Bloggs <joe@far.example>\nTo: mo\nSubject: angle brackets\n\nHello Mo.\n' |
    job call1 angle -g C 'rmail mo'
  # Returned on failure (-b) and with a requestor's address (-a): the execute
  # file travels as a file of its own, with a B and an R line.
  printf 'From: joe@far.example (Joe Bloggs)\nSubject: a comment\n\nHello Anna.\n' |
    job call1 comment -g d -b -a joe@far.example 'rmail anna'
  # Batched for several recipients, as sendmail queues it (bare words) and
  # as Postfix does (each address in parentheses, no copy, no notice).
  printf 'From: Uma <uma@far.example>\nTo: bert, carl\nSubject: two of you\n\nHello both.\n' |
    job call1 two_recipients 'rmail bert carl'
  printf 'From: Vic <vic@far.example>\nTo: anna, dora\nSubject: batched\n\nHello you two.\n' |
    job call1 batched -n -z 'rmail (anna@leafnode.uucp) (dora@leafnode.uucp)'
  # uux takes the parentheses for quoting: the C line holds the addresses.
  echo 'C rmail anna@leafnode.uucp dora@leafnode.uucp' >"$JOBS/batched.c"
  printf 'From: Jos\xe9 M\xfcller <jose@far.example>\nSubject: caf\xc3\xa9 \xff\n\nGr\xfc\xdfe, \xe9t\xe9 \xc3\xa9\xc3\xa8\n\x80\x9f\xfe\n' |
    job call1 eight_bit 'rmail dora'
  {
    printf 'From: Big Sender <big@far.example>\nSubject: about 200 KB\n\n'
    local line
    for line in $(seq 1 2800); do
      printf 'line %05d of a long mail: the quick brown fox jumps over the lazy dog\n' "$line"
    done
  } | job call1 big 'rmail emil'
  {
    local article='Path: far!joe
From: joe@far.example
Newsgroups: local.test
Subject: a news article
Message-ID: <1@far.example>

An article.
'
    printf '#! rnews %d\n%s' "${#article}" "$article"
  } | job call1 news 'rnews'
  printf 'a page for the printer\n\f' | job call1 print 'lpr -P office'
  printf 'a report\nof two lines\n' >"$WORK/report.txt"
  chown --reference="$WORK/nodes" "$WORK/report.txt"
  file_job call1 report 'lpr -P office' "$WORK/report.txt"
}

queue_second() {
  printf 'From: Fred <fred@far.example>\nSubject: after the first call\n\nHello Fred.\n' |
    job call2 second_mail 'rmail fred'
  printf 'From: Gina <gina@far.example>\nSubject: two more\n\nHello.\n' |
    job call2 second_two -g C 'rmail gina hans'
  printf '#! rnews 5\nnews\n' | job call2 second_news 'rnews'
}

# --- the receiver's spool after a call ---------------------------------------

# The field after "F " of an execute file: the data file it carries.
data_file_of() { sed -n 's/^F \([^ ]*\).*/\1/p' "$1" | head -n 1; }

# Every waiting job of CALL lies in the receiver's spool as one execute file
# in X./ and its data file, named by the F line, in D./; nothing else.
check_waiting() {
  local call=$1 name x c data count
  [[ -d $SITE_DIR/X. && -d $SITE_DIR/D. ]] || fail "no X./ and D./ below $SITE_DIR"
  count=$(find "$SITE_DIR/X." -type f | wc -l)
  [[ $count == $(wc -l <"$JOBS/$call") ]] ||
    fail "after $call: $count execute files, $(wc -l <"$JOBS/$call") jobs queued"
  count=$(find "$SITE_DIR/D." -type f | wc -l)
  [[ $count == $(wc -l <"$JOBS/$call") ]] ||
    fail "after $call: $count data files, $(wc -l <"$JOBS/$call") jobs queued"
  [[ -z $(find "$SITE_DIR" -mindepth 1 -maxdepth 1 ! -name X. ! -name D.) ]] ||
    fail "more than X./ and D./ below $SITE_DIR"
  : >"$WORK/mails.$call"
  while read -r name; do
    c=$(cat "$JOBS/$name.c")
    x=$(grep -lxF -- "$c" "$SITE_DIR"/X./X.* || true)
    [[ -n $x && $(wc -l <<<"$x") == 1 ]] || fail "$name: not one execute file with the line '$c'"
    [[ $(grep -c '^C ' "$x") == 1 ]] || fail "$name: $x has more than one C line"
    [[ $(basename "$x") == "X.$TN_SENDER"?[0-9A-Za-z][0-9A-Za-z][0-9A-Za-z][0-9A-Za-z] ]] ||
      fail "$name: unexpected execute file name $x"
    data=$(data_file_of "$x")
    [[ -n $data && -f $SITE_DIR/D./$data ]] || fail "$name: $x carries '$data', which is not in D./"
    cmp -s "$JOBS/$name.in" "$SITE_DIR/D./$data" || fail "$name: D./$data differs from what was queued"
    [[ $(stat -c '%a %U' "$x" "$SITE_DIR/D./$data" | sort -u) == "600 $(tn_user)" ]] ||
      fail "$name: $x or its data file is not mode 0600, owner $(tn_user)"
    if [[ $(cat "$JOBS/$name.kind") == rmail ]]; then
      printf '%s\t%s\t%s\n' "$(basename "$x")" "$data" "${c#C rmail }" >>"$WORK/mails.$call"
    fi
  done <"$JOBS/$call"
}

# What a call left, for a person reading the test's output.
show_spool() {
  local call=$1 x
  echo "--- the receiver's spool after $call"
  tn_tree
  for x in "$SITE_DIR"/X./X.*; do
    echo "--- ${x#"$SPOOL"/}"
    cat "$x"
  done
}

# The extension point: TALMAIL_CHECK on the jobs that wait after a call.
after_call() {
  local call=$1
  [[ -n ${TALMAIL_CHECK-} ]] || return 0
  echo "--- TALMAIL_CHECK after $call"
  TN_SPOOL=$SPOOL TN_SITE=$TN_SENDER TN_CALL=${call#call} TN_MAILS=$WORK/mails.$call \
    TN_DIR=$TN_DIR TN_HARNESS=$HERE/two_nodes.sh bash -c "$TALMAIL_CHECK" ||
    fail "TALMAIL_CHECK failed after $call"
}

# --- delivery ----------------------------------------------------------------

# uuxqt hands every job of CALL to its stand-in command, exactly once and
# with the queued input, and leaves nothing in the spool; earlier calls'
# deliveries stay as they were.
check_delivered() {
  local call=$1 name kind c args found expected_rmail
  [[ -z $(find "$SITE_DIR/X." "$SITE_DIR/D." -type f) ]] || fail "after uuxqt, jobs are left in $SITE_DIR"
  [[ ! -d $SPOOL/.Failed ]] || fail "uuxqt failed jobs: $(find "$SPOOL/.Failed" -type f)"
  [[ ! -e $DELIVERED/machine-mail ]] || fail "uuxqt sent mail: $(cat "$DELIVERED/machine-mail")"
  ! grep -q '^uuxqt .*ERROR' "$(tn_node_dir "$TN_RECEIVER")/log" ||
    fail "uuxqt logged an error: $(grep '^uuxqt .*ERROR' "$(tn_node_dir "$TN_RECEIVER")/log")"
  while read -r name; do
    kind=$(cat "$JOBS/$name.kind")
    c=$(cat "$JOBS/$name.c")
    args=${c#C "$kind"}
    args=${args# }
    found=0
    for one in "$DELIVERED/$kind".*.args; do
      [[ -e $one ]] || continue
      [[ $(tr '\n' ' ' <"$one") == "${args:+$args }" ]] || continue
      if [[ -e $JOBS/$name.file ]]; then
        # Its data came as a named file, which the command finds beside it.
        [[ ! -s ${one%.args}.in ]] && cmp -s "$JOBS/$name.in" "${one%.args}.file.$(cat "$JOBS/$name.file")" &&
          found=$((found + 1))
      else
        cmp -s "$JOBS/$name.in" "${one%.args}.in" && found=$((found + 1))
      fi
    done
    [[ $found == 1 ]] || fail "$name: delivered $found times to $kind $args"
  done <"$JOBS/$call"
  expected_rmail=0
  while read -r name; do
    if [[ $(cat "$JOBS/$name.kind") == rmail ]]; then
      expected_rmail=$((expected_rmail + 1))
    fi
  done < <(cat "$JOBS"/call[1-"${call#call}"])
  [[ $(find "$DELIVERED" -name 'rmail.*.args' | wc -l) == "$expected_rmail" ]] ||
    fail "after $call: rmail ran $(find "$DELIVERED" -name 'rmail.*.args' | wc -l) times, $expected_rmail mails queued"
}

# --- the run -----------------------------------------------------------------

queue_first
tn_call || fail "the first call failed"
check_waiting call1
show_spool call1
after_call call1
tn_uuxqt || fail "uuxqt failed after the first call"
check_delivered call1

queue_second
tn_call || fail "the second call failed"
check_waiting call2
show_spool call2
after_call call2
tn_uuxqt || fail "uuxqt failed after the second call"
check_delivered call2

echo "ok: $(cat "$JOBS/call1" "$JOBS/call2" | wc -l) jobs over two calls, each waited in the spool and was delivered once"
