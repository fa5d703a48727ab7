#!/usr/bin/env bash
# talmailctl report on large mail logs: the JSON report of a log of
# REPORT_RECORDS records (1,000 users, 20 sites, three years of dates, the
# records of a run sharing its date stamp) against `wc -l` of the same file,
# the report of a tenth of the records, and the report's peak memory.  Every
# file is in the page cache; each time is the best of RUNS.
#
#   bench/report.sh
#
# Settings (environment): BUILD_DIR (default <repo>/build-bench), RUNS (5),
# REPORT_RECORDS (1000000).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
runs=${RUNS:-5}
records=${REPORT_RECORDS:-1000000}
small=$((records / 10))

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talmail-report-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "Building (Release) in $build ..."
if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMAIL_BENCH=ON &&
       cmake --build "$build" --target talmailctl talmail_gen talmail_measure; } \
     > "$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  exit 1
fi
ctl=$build/talmailctl
gen=$build/bench/talmail_gen
measure=$build/bench/talmail_measure

make_log() {  # file records
  "$gen" log "$1" --records "$2" --behind $(($2 / 10)) --users 1000 --sites 20 --run 40 \
    > "$1.manifest"
}
make_log "$scratch/large.log" "$records"
make_log "$scratch/small.log" "$small"
cat "$scratch"/*.log > /dev/null

best=""
peak=0
best_of() {  # command...
  best=""
  peak=0
  local i wall rss code
  for ((i = 0; i < runs; i++)); do
    read -r wall rss code < <("$measure" -- "$@")
    [[ $code == 0 ]] || { echo "bench: exit code $code: $*" >&2; exit 1; }
    best=$(awk -v a="$wall" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
    if ((rss > peak)); then peak=$rss; fi
  done
}

best_of wc -l "$scratch/large.log"
wc_s=$best
best_of "$ctl" report -f json "$scratch/large.log"
large_s=$best large_peak=$peak
best_of "$ctl" report -f json "$scratch/small.log"
small_s=$best
# The report must be of the whole log.
"$ctl" report -f json -o "$scratch/large.json" "$scratch/large.log"
grep -q "\"records\": $records," "$scratch/large.json" ||
  { echo "bench: the report does not count $records records" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "MISSED" }'; }
bytes=$(stat -c %s "$scratch/large.log")
echo
echo "talmailctl report: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(nproc) cores; best of $runs runs"
printf '  log of %s records, %s bytes\n' "$records" "$bytes"
printf '  %-40s %8.3f s\n' "wc -l" "$wc_s"
printf '  %-40s %8.3f s  peak %.1f MiB\n' "report -f json, $records records" "$large_s" \
  "$(awk -v k="$large_peak" 'BEGIN { print k / 1024 }')"
printf '  %-40s %8.3f s\n' "report -f json, $small records" "$small_s"
r1=$(ratio "$large_s" "$wc_s")
r2=$(ratio "$large_s" "$small_s")
m=$(awk -v k="$large_peak" 'BEGIN { printf "%.1f", k / 1024 }')
printf '  %-40s %8s  (at most 3: %s)\n' "report / wc -l" "$r1" "$(verdict "$r1" 3)"
printf '  %-40s %8s  (at most 11: %s)\n' "$small -> $records records" "$r2" "$(verdict "$r2" 11)"
printf '  %-40s %8s  (under 32: %s)\n' "peak memory, MiB" "$m" "$(verdict "$m" 31.99)"
