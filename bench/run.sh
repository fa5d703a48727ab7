#!/usr/bin/env bash
# TALMAIL at spool scale: builds the program and the benchmark tools, makes
# synthetic trees and a large mail log in a scratch directory, measures and
# prints the figures side by side with their targets.
#
#   bench/run.sh
#
# Settings (environment):
#   BUILD_DIR    build directory (default <repo>/build-bench; Release)
#   TALMAIL_BIN  the talmail binary to measure (default the one built here)
#   TALMAILCTL_BIN  the talmailctl binary whose archive is measured (the same)
#   RUNS         runs per figure (default 5): the best time is shown, and a
#                scan's ratio is the median of RUNS pairs run in turn
#   REWRITE_RUNS runs per rewrite figure, the median is taken (default 15)
#   JOBS         jobs in the large one-site tree (default 100000)
#   SMALL_JOBS   jobs in the small one-site tree (default 10000)
#   LOG_RECORDS  record lines of the large mail log (default 1000000)
#   LOG_BEHIND   of those, how many stand behind its summary block (default 100000)
#
# Wall times are the best of RUNS, peak memory (maximum resident set) the
# largest of them.  The scan's ratios (to its I/O floor, and from the small
# tree to the large one) are the medians of RUNS pairs of runs taken in turn,
# so that a shared machine whose speed drifts while it measures moves both
# sides of a pair alike.  The scan is measured on two spools: one whose data
# files sort as their jobs do, and one where each job's data file lies behind
# those of all the jobs still to come.  All files are in the page cache when
# measured: the trees are read once and synced before the first run.  Run as
# root, the measured commands drop to the user nobody, so that the unreadable
# data files give FERR records as they would on a real system.
# The big_*, small_*, late_*, multi_* and log_* counts come from the
# generator's manifests (load_manifest).
# shellcheck disable=SC2154
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
runs=${RUNS:-5}
rewrite_runs=${REWRITE_RUNS:-15}
jobs=${JOBS:-100000}
small_jobs=${SMALL_JOBS:-10000}
log_records=${LOG_RECORDS:-1000000}
log_behind=${LOG_BEHIND:-100000}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talmail-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "Building (Release) in $build ..."
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMAIL_BENCH=ON &&
       cmake --build "$build" --target talmail talmailctl talmail_gen talmail_io_floor \
         talmail_measure talmail_durable_floor; } \
     > "$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  exit 1
fi
talmail=${TALMAIL_BIN:-$build/talmail}
talmailctl=${TALMAILCTL_BIN:-$build/talmailctl}
gen=$build/bench/talmail_gen
floor=$build/bench/talmail_io_floor
measure=$build/bench/talmail_measure
durable_floor=$build/bench/talmail_durable_floor

as_user=()
if [[ $(id -u) -eq 0 ]]; then
  as_user=(--uid 65534 --gid 65534)
fi

# --- helpers -----------------------------------------------------------------

die() {
  echo "bench: $*" >&2
  exit 1
}

# key=value lines of a manifest, as shell variables with a prefix.
load_manifest() {
  local prefix=$1 file=$2 key value
  while IFS='=' read -r key value; do
    printf -v "${prefix}_${key}" '%s' "$value"
  done < "$file"
}

least() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
median_of() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One run of "$@" (talmail_measure arguments) after `prepare`; it must end
# with exit code `expect`.  Sets wall (seconds) and rss (KiB).
once() {
  local prepare=$1 expect=$2 code
  shift 2
  $prepare
  read -r wall rss code < <(env -i PATH="$PATH" "${talmail_env[@]}" \
    "$measure" "${as_user[@]}" "$@")
  [[ $code == "$expect" ]] || die "exit code $code instead of $expect: $*"
}

# Runs "$@" RUNS times as `once` does.  Sets best and median (seconds), peak
# (KiB).
best_of() {
  local prepare=$1 expect=$2
  shift 2
  best=""
  peak=0
  local i walls=()
  for ((i = 0; i < runs; i++)); do
    once "$prepare" "$expect" "$@"
    best=$(least "$wall" "$best")
    walls+=("$wall")
    if ((rss > peak)); then peak=$rss; fi
  done
  median=$(median_of "${walls[@]}")
}

# Runs `first NAME` and `second OTHER` in turn, RUNS pairs (each function
# runs once and sets wall and rss).  Sets first_best, first_peak,
# second_best, second_peak and pair_ratio, the median of the pairs' ratios
# first / second.
in_turn() {
  local first=$1 name=$2 second=$3 other=$4 i first_wall ratios=()
  first_best="" second_best="" first_peak=0 second_peak=0
  for ((i = 0; i < runs; i++)); do
    $first "$name"
    first_wall=$wall first_best=$(least "$wall" "$first_best")
    if ((rss > first_peak)); then first_peak=$rss; fi
    $second "$other"
    second_best=$(least "$wall" "$second_best")
    if ((rss > second_peak)); then second_peak=$rss; fi
    ratios+=("$(awk -v a="$first_wall" -v b="$wall" 'BEGIN { print a / b }')")
  done
  pair_ratio=$(median_of "${ratios[@]}")
}

fmt_s() { awk -v s="$1" 'BEGIN { printf "%8.3f s", s }'; }
fmt_mib() { awk -v k="$1" 'BEGIN { printf "%6.1f MiB", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
per_second() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
verdict() {  # value op limit
  awk -v v="$1" -v op="$2" -v t="$3" \
    'BEGIN { ok = (op == "<=") ? v <= t : v < t; print ok ? "met" : "MISSED" }'
}

declare -a summary=()
target() {  # text value op limit unit
  local result
  result=$(verdict "$2" "$3" "$4")
  summary+=("$(printf '  %-46s %10s %s %-8s %s' "$1" "$2$5" "$3" "$4$5" "$result")")
}

warm() {
  find "$1" -type f -print0 | xargs -0 cat > /dev/null 2>&1 || true
}

# --- the trees -----------------------------------------------------------------

make_tree() {  # name sites jobs [generator options]
  local name=$1 sites=$2 count=$3
  shift 3
  "$gen" tree "$scratch/$name" --sites "$sites" --jobs "$count" "$@" > "$scratch/$name.manifest"
  printf 'sites\r\nscan.log\r\nbody\r\n' > "$scratch/$name/scan.cfg"
  printf 'sites\r\nc:\\waffle\\admin\\mailadm\r\nbody\r\n' > "$scratch/$name/full.cfg"
}

echo "Generating trees and the mail log in $scratch ..."
make_tree big 1 "$jobs"
make_tree small 1 "$small_jobs"
make_tree late 1 "$jobs" --data-order reverse
make_tree small_late 1 "$small_jobs" --data-order reverse
make_tree multi 10 $((jobs / 10))
make_tree one 1 1 --mail 100 --ferr 0 --missing 0
admin=$scratch/one/waffle/admin
"$gen" log "$admin/pristine.log" --records "$log_records" --behind "$log_behind" \
  > "$scratch/log.manifest"
"$gen" log "$admin/tiny.log" --records 10 --behind 2 > /dev/null
load_manifest big "$scratch/big.manifest"
load_manifest small "$scratch/small.manifest"
load_manifest late "$scratch/late.manifest"
load_manifest small_late "$scratch/small_late.manifest"
load_manifest multi "$scratch/multi.manifest"
load_manifest log "$scratch/log.manifest"
if ((${#as_user[@]})); then chown -R 65534:65534 "$scratch"; fi
sync
warm "$scratch"

# --- the scan --------------------------------------------------------------------

tree=""
scan_prepare() { rm -f "$tree/scan.log"; }

# One scan of a tree: the mail log has no drive, so the run appends the
# records and leaves the rewrite out.  The records it wrote are checked
# against the tree's manifest.
scan_once() {  # tree name
  tree=$scratch/$1
  talmail_env=(TALMAIL_DRIVE_C="$tree" 'WAFFLE=c:\waffle\static')
  once scan_prepare 1 --cwd "$tree" -- "$talmail" 'c:\scan.cfg'
  talmail_env=()
  local -n m=$1_records
  local -n ferr=$1_ferr
  local records ferrs
  records=$(grep -c ' Site: ' "$tree/scan.log" || true)
  ferrs=$(grep -c 'From: FERR' "$tree/scan.log" || true)
  ((records == m)) || die "$1: $records records instead of $m"
  ((ferrs == ferr)) || die "$1: $ferrs FERR records instead of $ferr"
}

floor_once() {  # tree name
  local sites=("$scratch/$1"/spool/*/)
  once true 0 -- "$floor" "${sites[@]}"
}

# The figures of one spool: its large tree's scan against the I/O floor, its
# mail-only floor, and the scan and the floor from its small tree to the
# large one.
declare -A fig=()
scan_spool() {  # large small
  in_turn scan_once "$1" floor_once "$1"
  fig[$1.s]=$first_best fig[$1.peak]=$first_peak fig[$1.floor]=$second_best
  fig[$1.floor_peak]=$second_peak fig[$1.ratio]=$pair_ratio
  local sites=("$scratch/$1"/spool/*/)
  best_of true 0 -- "$floor" --mail-only "${sites[@]}"
  fig[$1.mail_floor]=$best
  in_turn scan_once "$1" scan_once "$2"
  fig[$1.growth]=$pair_ratio fig[$2.s]=$second_best fig[$2.peak]=$second_peak
  in_turn floor_once "$1" floor_once "$2"
  fig[$1.floor_growth]=$pair_ratio fig[$2.floor]=$second_best
}

talmail_env=()
read -r load_before _ < /proc/loadavg
scan_spool big small
scan_spool late small_late
in_turn scan_once multi floor_once multi
fig[multi.s]=$first_best fig[multi.peak]=$first_peak fig[multi.floor]=$second_best
fig[multi.ratio]=$pair_ratio
read -r load_after _ < /proc/loadavg

# The whole run on the large tree: the scan, then the rewrite of the mail log
# that now holds the records of this run.
full_prepare() { rm -f "$scratch/big/waffle/admin/mailadm" "$scratch/big/waffle/admin/talmail"; }
tree=$scratch/big
talmail_env=(TALMAIL_DRIVE_C="$tree" 'WAFFLE=c:\waffle\static')
best_of full_prepare 1 --cwd "$tree" -- "$talmail" 'c:\full.cfg'
full_s=$best full_peak=$peak

# --- the rewrite -----------------------------------------------------------------

log_source=""
rewrite_prepare() {
  rm -f "$admin/mailadm" "$admin/talmail" "$admin/tmpmadm.mrx"
  cp "$admin/$log_source" "$admin/mailadm"
  if ((${#as_user[@]})); then chown 65534:65534 "$admin/mailadm"; fi
  sync
}
# Disk-bound figures vary from run to run: the rewrite and its floors are the
# medians of REWRITE_RUNS runs.
scan_runs=$runs
runs=$rewrite_runs
tree=$scratch/one
talmail_env=(TALMAIL_DRIVE_C="$tree" 'WAFFLE=c:\waffle\static')
log_source=tiny.log
best_of rewrite_prepare 1 --cwd "$tree" -- "$talmail" 'c:\full.cfg'
base_s=$median
log_source=pristine.log
best_of rewrite_prepare 1 --cwd "$tree" -- "$talmail" 'c:\full.cfg'
rewrite_run_s=$median rewrite_peak=$peak
kept=$(grep -c 'To:' "$admin/mailadm" || true)
amounts=$(grep -c '^Amount:' "$admin/mailadm" || true)
[[ $amounts == 1 && ! -e $admin/tmpmadm.mrx ]] || die "the rewritten log has $amounts Amount lines"
((kept >= log_records + 1)) || die "the rewritten log keeps $kept lines with To:"
rewrite_s=$(awk -v a="$rewrite_run_s" -v b="$base_s" 'BEGIN { print a - b }')

talmail_env=()
copy_prepare() { rm -f "$admin/copy.log"; sync; }
best_of copy_prepare 0 -- cp "$admin/pristine.log" "$admin/copy.log"
cp_s=$median cp_peak=$peak
best_of copy_prepare 0 -- sh -c "cat '$admin/pristine.log' > '$admin/copy.log'"
cat_s=$median
best_of copy_prepare 0 -- sh -c "cp '$admin/pristine.log' '$admin/copy.log' && sync '$admin/copy.log'"
cp_sync_s=$median
# The least a rewrite that may lose nothing does: the new log written and
# synced, then the old one removed.
durable_prepare() {
  rm -f "$admin/copy.log"
  cp "$admin/pristine.log" "$admin/old.log"
  sync
}
best_of durable_prepare 0 -- sh -c \
  "cp '$admin/old.log' '$admin/copy.log' && sync '$admin/copy.log' && rm '$admin/old.log'"
durable_s=$median
# The durable floor, in one process: the log renamed aside and the directory
# synced; read and written anew in 1 MiB blocks, synced, the directory
# synced; the copy aside removed and the directory synced.
floor_prepare() {
  rm -f "$admin/floor.log" "$admin/floor.tmp"
  cp "$admin/pristine.log" "$admin/floor.log"
  sync
}
best_of floor_prepare 0 -- "$durable_floor" "$admin" floor.log
protocol_s=$median

# --- the archive -----------------------------------------------------------------

# The board log of a busy board (three years, a block at 90 %), rewritten
# once by a run so that it stands in the shape an archive moves records out
# of; then its first two years archived, against the durable floor on a
# copy of the same rewritten log.
"$gen" board-log "$admin/board.log" --records "$log_records" > /dev/null
log_source=board.log
rewrite_prepare
talmail_env=(TALMAIL_DRIVE_C="$tree" 'WAFFLE=c:\waffle\static')
env -i PATH="$PATH" "${talmail_env[@]}" "$measure" "${as_user[@]}" --cwd "$tree" -- \
  "$talmail" 'c:\full.cfg' > /dev/null
mv "$admin/mailadm" "$admin/rewritten.log"
archive_prepare() {
  rm -f "$admin/mailadm" "$admin"/mailadm-*
  cp "$admin/rewritten.log" "$admin/mailadm"
  if ((${#as_user[@]})); then chown 65534:65534 "$admin/mailadm"; fi
  sync
}
best_of archive_prepare 0 --cwd "$tree" -- "$talmailctl" archive --before 1996-01-01 'c:\full.cfg'
archive_s=$median archive_peak=$peak
archived=$(grep -c 'To:' "$admin"/mailadm-* || true)
((archived > 0)) || die "the archive holds no record"
talmail_env=()
archive_floor_prepare() {
  rm -f "$admin/floor.log" "$admin/floor.tmp"
  cp "$admin/rewritten.log" "$admin/floor.log"
  sync
}
best_of archive_floor_prepare 0 -- "$durable_floor" "$admin" floor.log
archive_floor_s=$median
runs=$scan_runs

# --- report --------------------------------------------------------------------------
cores=$(nproc)
model=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "TALMAIL benchmark: $model, $cores cores, $(uname -sr); scans best of $runs runs,"
echo "  their ratios the median of $runs pairs taken in turn, rewrites the median of"
echo "  $rewrite_runs runs; load average (1 min) $load_before before the scans, $load_after after"
echo "  binary: $talmail"
echo
# The figures of one spool, as scan_spool measured them.
print_spool() {  # large small title
  local -n n=$1_jobs mail=$1_mail news=$1_news ferr=$1_ferr missing=$1_missing small_n=$2_jobs
  printf 'Scan, 1 site x %s jobs (%s mail, %s news, %s FERR, %s without data file),\n  %s\n' \
    "$n" "$mail" "$news" "$ferr" "$missing" "$3"
  printf '  %-34s %s  %9s jobs/s  peak %s\n' "talmail" "$(fmt_s "${fig[$1.s]}")" \
    "$(per_second "$n" "${fig[$1.s]}")" "$(fmt_mib "${fig[$1.peak]}")"
  printf '  %-34s %s  %9s jobs/s  peak %s\n' "I/O floor" "$(fmt_s "${fig[$1.floor]}")" \
    "$(per_second "$n" "${fig[$1.floor]}")" "$(fmt_mib "${fig[$1.floor_peak]}")"
  printf '  %-34s %s\n' "I/O floor, mail data files only" "$(fmt_s "${fig[$1.mail_floor]}")"
  printf '  %-34s %8.2f   (median of %s pairs)\n' "ratio talmail / floor" "${fig[$1.ratio]}" "$runs"
  printf '  %-34s %8s   (best times)\n' "ratio talmail / mail-only floor" \
    "$(ratio "${fig[$1.s]}" "${fig[$1.mail_floor]}")"
  printf '  %-34s %s  peak %s\n' "talmail, $small_n jobs" "$(fmt_s "${fig[$2.s]}")" \
    "$(fmt_mib "${fig[$2.peak]}")"
  printf '  %-34s %8.2f   (median of %s pairs)\n' "ratio $small_n -> $n jobs" "${fig[$1.growth]}" \
    "$runs"
  printf '  %-34s %8.2f   (floor at %s jobs: %s)\n' "ratio of the floors" \
    "${fig[$1.floor_growth]}" "$small_n" "$(fmt_s "${fig[$2.floor]}")"
  echo
}

print_spool big small "the data files in the order of their jobs"
print_spool late small_late "each job's data file behind those of the jobs still to come"
printf 'Scan, %s sites x %s jobs\n' 10 "$((jobs / 10))"
printf '  %-34s %s  %9s jobs/s  peak %s\n' "talmail" "$(fmt_s "${fig[multi.s]}")" \
  "$(per_second "$multi_jobs" "${fig[multi.s]}")" "$(fmt_mib "${fig[multi.peak]}")"
printf '  %-34s %s   ratio %.2f (median of %s pairs)\n' "I/O floor" \
  "$(fmt_s "${fig[multi.floor]}")" "${fig[multi.ratio]}" "$runs"
echo
printf 'Whole run on the %s-job tree (scan, then rewrite of its %s records)\n' \
  "$big_jobs" "$big_records"
printf '  %-34s %s  peak %s\n' "talmail" "$(fmt_s "$full_s")" "$(fmt_mib "$full_peak")"
echo
printf 'Rewrite, log of %s records (%s behind the summary block), %s bytes\n' \
  "$log_records" "$log_behind" "$log_bytes"
printf '  %-34s %s  peak %s\n' "talmail run (one new mail)" "$(fmt_s "$rewrite_run_s")" \
  "$(fmt_mib "$rewrite_peak")"
printf '  %-34s %s\n' "same run with a 10-record log" "$(fmt_s "$base_s")"
printf '  %-34s %s\n' "rewrite alone (difference)" "$(fmt_s "$rewrite_s")"
printf '  %-34s %s  peak %s\n' "cp of the same log" "$(fmt_s "$cp_s")" "$(fmt_mib "$cp_peak")"
printf '  %-34s %s\n' "cat of the same log (read/write)" "$(fmt_s "$cat_s")"
printf '  %-34s %s\n' "cp, then fsync of the copy" "$(fmt_s "$cp_sync_s")"
printf '  %-34s %s\n' "cp, fsync, rm of the original" "$(fmt_s "$durable_s")"
printf '  %-34s %s\n' "durable floor (one process)" "$(fmt_s "$protocol_s")"
printf '  %-34s %8s\n' "ratio rewrite / cp" "$(ratio "$rewrite_s" "$cp_s")"
printf '  %-34s %8s\n' "ratio whole run / cp" "$(ratio "$rewrite_run_s" "$cp_s")"
printf '  %-34s %8s\n' "ratio rewrite / cat" "$(ratio "$rewrite_s" "$cat_s")"
printf '  %-34s %8s\n' "ratio rewrite / (cp + fsync)" "$(ratio "$rewrite_s" "$cp_sync_s")"
printf '  %-34s %8s\n' "ratio rewrite / (cp + fsync + rm)" "$(ratio "$rewrite_s" "$durable_s")"
printf '  %-34s %8s\n' "ratio rewrite / durable floor" "$(ratio "$rewrite_s" "$protocol_s")"
echo
printf 'Archive of the board log of %s records, rewritten, before 1996-01-01 (%s records moved)\n' \
  "$log_records" "$archived"
printf '  %-34s %s  peak %s\n' "talmailctl archive" "$(fmt_s "$archive_s")" "$(fmt_mib "$archive_peak")"
printf '  %-34s %s\n' "durable floor (one process)" "$(fmt_s "$archive_floor_s")"
printf '  %-34s %8s\n' "ratio archive / durable floor" "$(ratio "$archive_s" "$archive_floor_s")"

declare -A spool_label=([big]="in job order" [late]="data behind")
for spool in big late; do
  target "${spool_label[$spool]}, $jobs jobs: talmail / floor" \
    "$(printf '%.2f' "${fig[$spool.ratio]}")" "<=" 1.3 ""
  target "${spool_label[$spool]}, $small_jobs -> $jobs jobs: ratio" \
    "$(printf '%.2f' "${fig[$spool.growth]}")" "<=" 10.5 ""
done
target "rewrite of $log_records records / durable floor" "$(ratio "$rewrite_s" "$protocol_s")" \
  "<=" 1.2 ""
target "archive of $log_records records / durable floor" \
  "$(ratio "$archive_s" "$archive_floor_s")" "<=" 1.2 ""
target "rewrite peak memory" "$(awk -v k="$rewrite_peak" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "<" 16 " MiB"
target "scan peak memory at $big_jobs jobs" "$(awk -v k="${fig[big.peak]}" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "<" 64 " MiB"
echo
echo "Targets"
printf '%s\n' "${summary[@]}"
