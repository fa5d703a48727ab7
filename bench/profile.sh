#!/usr/bin/env bash
# Where TALMAIL spends its time: a callgrind profile of the scan of one site
# with JOBS jobs and of the rewrite of a log of RECORDS records, plus the
# system calls of the scan (strace -c).  This machine has no hardware
# counters for perf, hence callgrind; the trees are smaller than in run.sh
# since callgrind runs some fifty times slower.
#
#   bench/profile.sh            (BUILD_DIR, TALMAIL_BIN, JOBS=10000, RECORDS=100000,
#                                DATA_ORDER=forward)
#
# DATA_ORDER=reverse profiles the spool where each job's data file lies
# behind those of the jobs still to come (talmail_gen tree --data-order).
#
# Prints the functions with the largest inclusive and self instruction
# counts; with OUT_DIR set, the raw callgrind and strace files are kept there
# for callgrind_annotate or kcachegrind.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
jobs=${JOBS:-10000}
records=${RECORDS:-100000}
data_order=${DATA_ORDER:-forward}
top=${TOP:-25}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talmail-profile.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
out=$scratch/profiles
mkdir -p "$out"

if ! { cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMAIL_BENCH=ON &&
       cmake --build "$build" --target talmail talmail_gen; } > "$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  exit 1
fi
talmail=${TALMAIL_BIN:-$build/talmail}
gen=$build/bench/talmail_gen

as_user=()
if [[ $(id -u) -eq 0 ]]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

tree=$scratch/tree
"$gen" tree "$tree" --sites 1 --jobs "$jobs" --data-order "$data_order" > /dev/null
printf 'sites\r\nscan.log\r\nbody\r\n' > "$tree/scan.cfg"
printf 'sites\r\nc:\\waffle\\admin\\mailadm\r\nbody\r\n' > "$tree/full.cfg"
"$gen" log "$tree/waffle/admin/mailadm" --records "$records" --behind $((records / 10)) > /dev/null
if ((${#as_user[@]})); then chown -R 65534:65534 "$scratch"; fi

run() {  # config, then the tool and its options
  local config=$1
  shift
  (cd "$tree" && env -i PATH="$PATH" TALMAIL_DRIVE_C="$tree" 'WAFFLE=c:\waffle\static' \
    "${as_user[@]}" "$@" "$talmail" "$config" > /dev/null 2> "$scratch/tool.err") || true
  # A normal run ends with exit code 1; the mail log shows whether it ran.
  [[ -s $tree/scan.log || $config == *full* ]] || { cat "$scratch/tool.err"; exit 1; }
}

summary() {  # callgrind file
  echo "  inclusive:"
  callgrind_annotate --inclusive=yes "$1" 2> /dev/null | grep -E '^ *[0-9,]+ \(' |
    grep -vE 'below main|libc-start|\?\?\?:0x|\?\?\?:main ' |
    sed -n "2,${top}p" | sed -E 's/\[[^]]*\]$//' | cut -c1-150
  echo "  self:"
  callgrind_annotate "$1" 2> /dev/null | grep -E '^ *[0-9,]+ \(' |
    sed -n "2,$((top / 2))p" | sed -E 's/\[[^]]*\]$//' | cut -c1-150
}

echo "Scan of 1 site x $jobs jobs, data files $data_order (callgrind, the rewrite left out)"
run 'c:\scan.cfg' valgrind --tool=callgrind --callgrind-out-file="$out/scan.callgrind"
summary "$out/scan.callgrind"
echo
echo "System calls of the same scan (strace -c)"
rm -f "$tree/scan.log"
run 'c:\scan.cfg' strace -c -o "$out/scan.strace"
sed -n '1,14p' "$out/scan.strace"
echo
echo "Rewrite of a log of $records records (callgrind, one new mail)"
rm -f "$tree/scan.log"
run 'c:\full.cfg' valgrind --tool=callgrind --callgrind-out-file="$out/rewrite.callgrind"
summary "$out/rewrite.callgrind"
if [[ -n ${OUT_DIR:-} ]]; then
  mkdir -p "$OUT_DIR"
  cp "$out"/* "$OUT_DIR"/
  echo
  echo "Profiles kept in $OUT_DIR"
fi
