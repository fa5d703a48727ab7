#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, starting from its committed seed
# corpus (fuzz/corpus/<target>/, which is only read).
#
#   fuzz/run.sh [SECONDS_PER_TARGET [BUILD_DIR]]     default: 20 build-fuzz
#
# Build the targets first:  cmake --preset fuzz && cmake --build --preset fuzz
# New inputs that a run finds go to a scratch corpus; crashing inputs are kept
# in BUILD_DIR/fuzz-findings/ and make the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build=${2:-build-fuzz}
[ -d "$build/fuzz" ] || { echo "no fuzz targets in $build: build the fuzz preset first" >&2; exit 2; }
findings=$(cd "$build" && pwd)/fuzz-findings
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talmail-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The targets' scratch drives go here too: libFuzzer ends without removing
# them.
export TMPDIR=$scratch/tmp
mkdir -p "$TMPDIR"
mkdir -p "$findings"

failed=0
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  binary=$build/fuzz/${target}_fuzz
  [ -x "$binary" ] || { echo "missing $binary: build the fuzz preset first" >&2; exit 2; }
  mkdir -p "$scratch/$target"
  echo "== $target: $seconds s"
  # Standard output is closed (-close_fd_mask=1): the readers' traces would
  # only slow the run down.
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -close_fd_mask=1 -artifact_prefix="$findings/$target-" \
      "$scratch/$target" "$corpus" 2>"$scratch/$target.log"; then
    failed=1
    grep -E 'check failed|ERROR|SUMMARY|Test unit written' "$scratch/$target.log" ||
      tail -20 "$scratch/$target.log"
  fi
  grep '^Done' "$scratch/$target.log" || true
done
[ "$failed" -eq 0 ] || { echo "fuzzing found crashes: inputs kept in $findings" >&2; exit 1; }
rmdir "$findings" 2>/dev/null || true
