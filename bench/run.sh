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
#   RUNS         runs per figure, the best is taken (default 3)
#   REWRITE_RUNS runs per rewrite figure, the median is taken (default 15)
#   JOBS         jobs in the large one-site tree (default 100000)
#   SMALL_JOBS   jobs in the small one-site tree (default 10000)
#   LOG_RECORDS  record lines of the large mail log (default 1000000)
#   LOG_BEHIND   of those, how many stand behind its summary block (default 100000)
#
# Wall times are the best of RUNS, peak memory (maximum resident set) the
# largest of them.  All files are in the page cache when measured: the trees
# are read once and synced before the first run.  Run as root, the measured
# commands drop to the user nobody, so that the unreadable data files give
# FERR records as they would on a real system.
# The big_*, small_*, multi_* and log_* counts come from the generator's
# manifests (load_manifest).
# shellcheck disable=SC2154
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
runs=${RUNS:-3}
rewrite_runs=${REWRITE_RUNS:-15}
jobs=${JOBS:-100000}
small_jobs=${SMALL_JOBS:-10000}
log_records=${LOG_RECORDS:-1000000}
log_behind=${LOG_BEHIND:-100000}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talmail-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "Building (Release) in $build ..."
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMAIL_BENCH=ON &&
       cmake --build "$build" --target talmail talmail_gen talmail_io_floor talmail_measure \
         talmail_durable_floor; } \
     > "$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  exit 1
fi
talmail=${TALMAIL_BIN:-$build/talmail}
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

# Runs "$@" (talmail_measure arguments) RUNS times, `prepare` before each run.
# Sets best and median (seconds), peak (KiB); every run must end with exit
# code `expect`.
best_of() {
  local prepare=$1 expect=$2
  shift 2
  best=""
  peak=0
  local i wall rss code walls=()
  for ((i = 0; i < runs; i++)); do
    $prepare
    read -r wall rss code < <(env -i PATH="$PATH" "${talmail_env[@]}" \
      "$measure" "${as_user[@]}" "$@")
    [[ $code == "$expect" ]] || die "exit code $code instead of $expect: $*"
    best=$(awk -v a="$wall" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
    walls+=("$wall")
    if ((rss > peak)); then peak=$rss; fi
  done
  median=$(printf '%s\n' "${walls[@]}" | sort -g | awk '{ v[NR] = $1 }
    END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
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
make_tree multi 10 $((jobs / 10))
make_tree one 1 1 --mail 100 --ferr 0 --missing 0
admin=$scratch/one/waffle/admin
"$gen" log "$admin/pristine.log" --records "$log_records" --behind "$log_behind" \
  > "$scratch/log.manifest"
"$gen" log "$admin/tiny.log" --records 10 --behind 2 > /dev/null
load_manifest big "$scratch/big.manifest"
load_manifest small "$scratch/small.manifest"
load_manifest multi "$scratch/multi.manifest"
load_manifest log "$scratch/log.manifest"
if ((${#as_user[@]})); then chown -R 65534:65534 "$scratch"; fi
sync
warm "$scratch"

# --- the scan --------------------------------------------------------------------

tree=""
scan_prepare() { rm -f "$tree/scan.log"; }

# Measures talmail on one tree (the scan alone: the mail log has no drive, so
# the run appends the records and leaves the rewrite out) and the I/O floor.
scan() {  # tree name
  tree=$scratch/$1
  talmail_env=(TALMAIL_DRIVE_C="$tree" 'WAFFLE=c:\waffle\static')
  best_of scan_prepare 1 --cwd "$tree" -- "$talmail" 'c:\scan.cfg'
  scan_best=$best scan_peak=$peak
  local -n m=$1_records
  local -n ferr=$1_ferr
  local records ferrs
  records=$(grep -c ' Site: ' "$tree/scan.log" || true)
  ferrs=$(grep -c 'From: FERR' "$tree/scan.log" || true)
  ((records == m)) || die "$1: $records records instead of $m"
  ((ferrs == ferr)) || die "$1: $ferrs FERR records instead of $ferr"
  talmail_env=()
  local sites=("$tree"/spool/*/)
  best_of true 0 -- "$floor" "${sites[@]}"
  floor_best=$best floor_peak=$peak
  best_of true 0 -- "$floor" --mail-only "${sites[@]}"
  mail_floor_best=$best
}

talmail_env=()
scan big
big_s=$scan_best big_peak=$scan_peak big_floor=$floor_best big_mail_floor=$mail_floor_best
big_floor_peak=$floor_peak
scan small
small_s=$scan_best small_peak=$scan_peak small_floor=$floor_best
scan multi
multi_s=$scan_best multi_peak=$scan_peak multi_floor=$floor_best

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
runs=$scan_runs

# --- report --------------------------------------------------------------------------
cores=$(nproc)
model=$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "TALMAIL benchmark: $model, $cores cores, $(uname -sr); scans best of $runs runs,"
echo "  rewrites the median of $rewrite_runs runs"
echo "  binary: $talmail"
echo
printf 'Scan, 1 site x %s jobs (%s mail, %s news, %s FERR, %s without data file)\n' \
  "$big_jobs" "$big_mail" "$big_news" "$big_ferr" "$big_missing"
printf '  %-34s %s  %9s jobs/s  peak %s\n' "talmail" "$(fmt_s "$big_s")" \
  "$(per_second "$big_jobs" "$big_s")" "$(fmt_mib "$big_peak")"
printf '  %-34s %s  %9s jobs/s  peak %s\n' "I/O floor" "$(fmt_s "$big_floor")" \
  "$(per_second "$big_jobs" "$big_floor")" "$(fmt_mib "$big_floor_peak")"
printf '  %-34s %s\n' "I/O floor, mail data files only" "$(fmt_s "$big_mail_floor")"
printf '  %-34s %8s\n' "ratio talmail / floor" "$(ratio "$big_s" "$big_floor")"
printf '  %-34s %8s\n' "ratio talmail / mail-only floor" "$(ratio "$big_s" "$big_mail_floor")"
echo
echo "Scaling, 1 site"
printf '  %-34s %s  peak %s\n' "$small_jobs jobs" "$(fmt_s "$small_s")" "$(fmt_mib "$small_peak")"
printf '  %-34s %s  peak %s\n' "$big_jobs jobs" "$(fmt_s "$big_s")" "$(fmt_mib "$big_peak")"
printf '  %-34s %8s\n' "ratio" "$(ratio "$big_s" "$small_s")"
printf '  %-34s %8s   (floor: %s)\n' "ratio of the floors" "$(ratio "$big_floor" "$small_floor")" \
  "$(fmt_s "$small_floor")"
echo
printf 'Scan, %s sites x %s jobs\n' 10 "$((jobs / 10))"
printf '  %-34s %s  %9s jobs/s  peak %s\n' "talmail" "$(fmt_s "$multi_s")" \
  "$(per_second "$multi_jobs" "$multi_s")" "$(fmt_mib "$multi_peak")"
printf '  %-34s %s   ratio %s\n' "I/O floor" "$(fmt_s "$multi_floor")" \
  "$(ratio "$multi_s" "$multi_floor")"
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

target "$big_jobs jobs: talmail / I/O floor" "$(ratio "$big_s" "$big_floor")" "<=" 2 ""
target "$small_jobs -> $big_jobs jobs: time ratio" "$(ratio "$big_s" "$small_s")" "<=" 11 ""
target "rewrite of $log_records records / durable floor" "$(ratio "$rewrite_s" "$protocol_s")" \
  "<=" 1.2 ""
target "rewrite peak memory" "$(awk -v k="$rewrite_peak" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "<" 16 " MiB"
target "scan peak memory at $big_jobs jobs" "$(awk -v k="$big_peak" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "<" 64 " MiB"
echo
echo "Targets"
printf '%s\n' "${summary[@]}"
