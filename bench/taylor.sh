#!/usr/bin/env bash
# The Taylor layout at spool scale: one system with JOBS waiting mails, the
# same mails in the board's layout beside it, and the runs over both.
#
#   bench/taylor.sh TALMAIL_BINARY
#
# Prints the wall time (best of RUNS, default 3) of:
#   - the board's run over its spool (its work lists, no memory of jobs);
#   - a first Taylor run over a fresh spool (every job noted and counted);
#   - a second Taylor run over the same spool (every job counted already);
#   - the floor of that second run: a listing of X./ with each file looked at,
#     and one read of every row of the counted jobs.
# JOBS sets the mails (default 100000).  The trees are in the page cache.
set -euo pipefail
talmail=$(realpath "$1")
jobs=${JOBS:-100000}
runs=${RUNS:-3}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talmail-taylor-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# make_board DIR LAYOUT: drive C of a board with JOBS mails of one site.
make_board() {
  python3 - "$1" "$2" "$jobs" <<'PY'
import os, sys
root, layout, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
for d in ("waffle/admin", "spool"):
    os.makedirs(os.path.join(root, d), exist_ok=True)
open(os.path.join(root, "static"), "w").write(
    "node: mybox\nalias: mbx\nspool: c:\\spool\nwaffle: c:\\waffle\n")
open(os.path.join(root, "talmail.cfg"), "w").write("sites\nc:\\waffle\\admin\\mailadm\nwhole\n")
open(os.path.join(root, "spool/sites"), "w").write("hub\n")
site = os.path.join(root, "spool/hub")
os.makedirs(site + ("/X." if layout == "taylor" else ""), exist_ok=True)
if layout == "taylor":
    os.makedirs(site + "/D.", exist_ok=True)
body = "From: sender@far.example\nSubject: bench\n\n" + "x" * 900 + "\n"
for i in range(jobs):
    user = "user%d" % (i % 1000)
    if layout == "taylor":
        x, d = "X.hubN%06d" % i, "D.hubB%06d" % i
        open(f"{site}/X./{x}", "w").write(f"U uucp hub\nF {d}\nC rmail {user}\n")
        open(f"{site}/D./{d}", "w").write(body)
    else:
        n = "%07d" % i
        open(f"{site}/X{n}.X", "w").write(f"U uucp hub\r\nF D.hubB{n}\r\nC rmail {user}\r\n")
        open(f"{site}/B{n}.D", "w").write(body.replace("\n", "\r\n"))
PY
}

# best COMMAND...: the least wall time of RUNS runs, in seconds.
best() {
  local least="" start end took
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    took=$(echo "$end - $start" | bc)
    if [[ -z $least ]] || (($(echo "$took < $least" | bc))); then least=$took; fi
  done
  echo "$least"
}

run_in() {
  (cd "$1" && TALMAIL_DRIVE_C="$1" WAFFLE='c:\static' TALMAIL_SPOOL_LAYOUT=$2 "$talmail" talmail.cfg)
}

# fresh_run LAYOUT FROM TO: the wall time of one run over a fresh copy of
# the board FROM: a run leaves its records and its rows behind.
fresh_run() {
  rm -rf "$3" && cp -a "$2" "$3" && sync
  local start end
  start=$(date +%s.%N)
  run_in "$3" "$1" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
least_of() {
  local least="" took
  for ((i = 0; i < runs; i++)); do
    took=$("$@")
    if [[ -z $least ]] || (($(echo "$took < $least" | bc))); then least=$took; fi
  done
  echo "$least"
}
floor() {
  find "$scratch/t1/spool/hub/X." -type f -printf '%i %s %T@\n' | wc -l
  sqlite3 "$scratch/t1/waffle/admin/talmail.db" \
    "SELECT name, inode, size, modified_ns, state FROM jobs" | wc -l
}

make_board "$scratch/taylor" taylor
make_board "$scratch/board" board
sync
board_s=$(least_of fresh_run board "$scratch/board" "$scratch/b1")
first_s=$(least_of fresh_run taylor "$scratch/taylor" "$scratch/t1")
second_s=$(best run_in "$scratch/t1" taylor)
floor_s=$(best floor)
records=$(tr -d '\r' <"$scratch/t1/waffle/admin/mailadm" | grep -c ' Site: ')
[[ $records == "$jobs" ]] || { echo "the Taylor runs logged $records records, not $jobs"; exit 1; }
printf '%-44s %8s s\n' "board layout, $jobs mails" "$board_s"
printf '%-44s %8s s  (%.2f times the board)\n' "Taylor, first run" "$first_s" \
  "$(echo "$first_s / $board_s" | bc -l)"
printf '%-44s %8s s  (%.2f times its floor)\n' "Taylor, second run (all counted)" "$second_s" \
  "$(echo "$second_s / $floor_s" | bc -l)"
printf '%-44s %8s s\n' "floor: X./ listed and looked at, rows read" "$floor_s"
