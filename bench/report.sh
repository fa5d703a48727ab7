#!/usr/bin/env bash
# talmailctl report on large mail logs: the JSON report of a board log of
# REPORT_RECORDS records (1,000 addressees, a tenth of them elsewhere, 20
# sites, 20,000 senders, three years of dates, a new date stamp for nearly
# every record, a summary block at 90 %; about 94 MB) against `wc -l`
# of the same file, once pinned to one core (taskset -c CORE) and once free
# to use them all, the report of a tenth of the records, and the report's
# peak memory, and the statement of the log's last month.  Every file is in
# the page cache; each time is the median of
# RUNS, the runs of the report and of wc -l taken in turn.
#
#   bench/report.sh
#
# Settings (environment): BUILD_DIR (default <repo>/build-bench), RUNS (9),
# REPORT_RECORDS (1000000), CORE (0), REPORT_LOG (a log to measure instead
# of the generated one; the tenth is then left out), CHAIN_ARCHIVES (12: the
# log split into that many archives and the live log, as `talmailctl
# archive` splits it, reported as one history against `wc -l` of the same
# files; 0 leaves it out).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
runs=${RUNS:-9}
core=${CORE:-0}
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
  "$gen" board-log "$1" --records "$2" > "$1.manifest"
}
large=${REPORT_LOG:-$scratch/large.log}
if [[ -z ${REPORT_LOG:-} ]]; then
  make_log "$large" "$records"
  make_log "$scratch/small.log" "$small"
fi
cat "$large" "$scratch"/*.log > /dev/null 2>&1 || true

# Median wall times of `a` and `b`, run in turn (so that the load of a shared
# machine falls on both alike), and the largest peak memory of `b`, in KiB.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
med_a="" med_b="" peak=0
in_turn() {  # pin (taskset prefix or empty) ; then: a... -- b...
  local pin=$1
  shift
  local a=() b=()
  while [[ $1 != -- ]]; do a+=("$1"); shift; done
  shift
  b=("$@")
  local i wall rss code ta="" tb=""
  peak=0
  for ((i = 0; i < runs; i++)); do
    read -r wall rss code < <($pin "$measure" -- "${a[@]}")
    [[ $code == 0 ]] || { echo "bench: exit code $code: ${a[*]}" >&2; exit 1; }
    ta+="$wall"$'\n'
    read -r wall rss code < <($pin "$measure" -- "${b[@]}")
    [[ $code == 0 ]] || { echo "bench: exit code $code: ${b[*]}" >&2; exit 1; }
    tb+="$wall"$'\n'
    if ((rss > peak)); then peak=$rss; fi
  done
  med_a=$(printf '%s' "$ta" | median)
  med_b=$(printf '%s' "$tb" | median)
}

in_turn "taskset -c $core" wc -l "$large" -- "$ctl" report -f json "$large"
wc_pinned=$med_a report_pinned=$med_b peak_pinned=$peak
in_turn "" wc -l "$large" -- "$ctl" report -f json "$large"
wc_free=$med_a report_free=$med_b peak_free=$peak
if [[ -z ${REPORT_LOG:-} ]]; then
  in_turn "" wc -l "$scratch/small.log" -- "$ctl" report -f json "$scratch/small.log"
  small_s=$med_b
  # The report must be of the whole log.
  "$ctl" report -f json -o "$scratch/large.json" "$large"
  grep -q "\"records\": $records," "$scratch/large.json" ||
    { echo "bench: the report does not count $records records" >&2; exit 1; }
fi

# talmailctl statement of the log's last month: one pass in the report's
# parts, its tally giving the running totals and the month's mails taken
# from the same lines as they are counted.
printf 'currency = "EUR"\n[prices]\nper_kb = "0.05"\nper_message = "0.01"\n' > "$scratch/rates.toml"
month=$("$ctl" report -f csv -b month "$large" | tail -n 1 | cut -d, -f1)
in_turn "" wc -l "$large" -- "$ctl" statement --rates "$scratch/rates.toml" -f json -d "$month" \
  "$large"
wc_statement=$med_a statement_free=$med_b peak_statement=$peak

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
archives=${CHAIN_ARCHIVES:-12}
if ((archives > 0)); then
  mkdir "$scratch/chain"
  python3 "$repo/bench/split_log.py" "$large" "$scratch/chain" "$archives" "$scratch/whole"
  chain_files=("$scratch"/chain/*)
  cat "${chain_files[@]}" "$scratch/whole" > /dev/null
  in_turn "taskset -c $core" wc -l "$scratch/whole" -- "$ctl" report -f json "$scratch/whole"
  whole_pinned=$(ratio "$med_b" "$med_a")
  in_turn "" wc -l "$scratch/whole" -- "$ctl" report -f json "$scratch/whole"
  whole_free=$(ratio "$med_b" "$med_a")
  in_turn "taskset -c $core" wc -l "${chain_files[@]}" -- "$ctl" report -f json "$scratch/chain/mailadm"
  chain_wc_pinned=$med_a chain_pinned=$med_b chain_peak_pinned=$peak
  in_turn "" wc -l "${chain_files[@]}" -- "$ctl" report -f json "$scratch/chain/mailadm"
  chain_wc_free=$med_a chain_free=$med_b chain_peak_free=$peak
  # The chain's report must be the whole log's, and find nothing amiss
  # between its files.
  "$ctl" report -f json -o "$scratch/chain.json" "$scratch/chain/mailadm"
  grep -q "\"kind\": \"\(gap\|overlap\|mismatch\)\"" "$scratch/chain.json" &&
    { echo "bench: the chain's report finds its files do not follow on" >&2; exit 1; }
  if [[ -z ${REPORT_LOG:-} ]]; then
    grep -q "\"records\": $records," "$scratch/chain.json" ||
      { echo "bench: the chain's report does not count $records records" >&2; exit 1; }
  fi
fi

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "MISSED" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
lines=$(wc -l < "$large")
bytes=$(stat -c %s "$large")
echo
echo "talmailctl report: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg); median of $runs runs"
printf '  log of %s lines, %s bytes\n' "$lines" "$bytes"
printf '  %-44s %8.3f s\n' "wc -l, pinned to core $core" "$wc_pinned"
printf '  %-44s %8.3f s  %.0f ns a line\n' "report -f json, pinned" "$report_pinned" \
  "$(awk -v s="$report_pinned" -v n="$lines" 'BEGIN { print s * 1e9 / n }')"
printf '  %-44s %8.3f s\n' "wc -l, all cores" "$wc_free"
printf '  %-44s %8.3f s  %.0f ns a line\n' "report -f json, all cores" "$report_free" \
  "$(awk -v s="$report_free" -v n="$lines" 'BEGIN { print s * 1e9 / n }')"
r1=$(ratio "$report_pinned" "$wc_pinned")
r2=$(ratio "$report_free" "$wc_free")
m1=$(mib "$peak_pinned")
m2=$(mib "$peak_free")
printf '  %-44s %8s  (at most 6: %s)\n' "report / wc -l, pinned" "$r1" "$(verdict "$r1" 6)"
printf '  %-44s %8s  (at most 2: %s)\n' "report / wc -l, all cores" "$r2" "$(verdict "$r2" 2)"
if [[ -n ${small_s:-} ]]; then
  r3=$(ratio "$report_free" "$small_s")
  printf '  %-44s %8s  (at most 11: %s)\n' "$small -> $records records, all cores" "$r3" \
    "$(verdict "$r3" 11)"
fi
printf '  %-44s %8s  (under 32: %s)\n' "peak memory, MiB, pinned" "$m1" "$(verdict "$m1" 31.99)"
printf '  %-44s %8s  (under 32: %s)\n' "peak memory, MiB, all cores" "$m2" "$(verdict "$m2" 31.99)"
printf '  %-44s %8.3f s  (wc -l %.3f s)\n' "statement -f json -d $month, all cores" \
  "$statement_free" "$wc_statement"
printf '  %-44s %8s\n' "statement / wc -l, all cores" "$(ratio "$statement_free" "$wc_statement")"
printf '  %-44s %8s\n' "peak memory of the statement, MiB" "$(mib "$peak_statement")"
if ((archives > 0)); then
  c1=$(ratio "$chain_pinned" "$chain_wc_pinned")
  c2=$(ratio "$chain_free" "$chain_wc_free")
  within() { awk -v c="$1" -v r="$2" 'BEGIN { print (c <= r * 1.1) ? "met" : "MISSED" }'; }
  echo "  the same log as $archives archives and the live log, one history, against the whole"
  echo "  log written as they are (the page cache reads such a file faster):"
  printf '  %-44s %8s\n' "whole log / wc -l, pinned" "$whole_pinned"
  printf '  %-44s %8s\n' "whole log / wc -l, all cores" "$whole_free"
  printf '  %-44s %8.3f s  against wc -l %.3f s\n' "report -f json, pinned" "$chain_pinned" \
    "$chain_wc_pinned"
  printf '  %-44s %8.3f s  against wc -l %.3f s\n' "report -f json, all cores" "$chain_free" \
    "$chain_wc_free"
  printf '  %-44s %8s  (at most %s x 1.1: %s)\n' "chain / wc -l, pinned" "$c1" "$whole_pinned" \
    "$(within "$c1" "$whole_pinned")"
  printf '  %-44s %8s  (at most %s x 1.1: %s)\n' "chain / wc -l, all cores" "$c2" "$whole_free" \
    "$(within "$c2" "$whole_free")"
  printf '  %-44s %8s\n' "chain's peak memory, MiB, pinned" "$(mib "$chain_peak_pinned")"
  printf '  %-44s %8s\n' "chain's peak memory, MiB, all cores" "$(mib "$chain_peak_free")"
fi
# Other work on the machine slows both commands, and the report's parts on
# threads wait for processors: figures from a busy machine say little.
if awk -v l="$(cut -d' ' -f1 /proc/loadavg)" -v c="$(nproc)" 'BEGIN { exit !(l > c / 2) }'; then
  echo "  note: the machine was busy (load above half its cores): measure again when it is idle"
fi
