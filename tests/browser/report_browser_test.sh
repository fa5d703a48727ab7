#!/usr/bin/env bash
# The HTML report in a real browser, at a phone's width and a desktop's:
# headless Chromium renders the report of the bundled example board (read
# through its configuration, so that the page names the board) and that of
# a busy year's log (50 users, 10 sites), that one also with --bytes and
# with two block totals damaged; measure.js measures each page and
# checks its numbers against the JSON report of the same log.  The
# screenshots stay for a person to look at.
#
#   report_browser_test.sh TALMAIL TALMAILCTL EXAMPLES_DIR SCREENSHOT_PREFIX
#
# Exit 77 (skipped) without a Chromium.
set -euo pipefail

talmail=$1 talmailctl=$2 examples=$3 screenshots=$4
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source-path=SCRIPTDIR source=example_board.sh
. "$here/example_board.sh"
browser_or_skip
example_board_in talmail-browser

failed=0
check() {  # what expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: want '$2', got '$3'"
    failed=1
  fi
}

# report NAME REPORT_ARGUMENTS...: the page and the JSON of the same log,
# the page measured at both widths.
report() {
  local name=$1
  shift
  "$talmailctl" report -f html -o "$scratch/$name.html" "$@"
  "$talmailctl" report -f json -o "$scratch/$name.json" "$@"
  echo "== $name"
  node "$here/measure.js" "$browser" "$scratch/$name.html" "$scratch/$name.json" \
    "$screenshots-$name" || failed=1
}
header() {  # FILE CLASS: the text of the header's paragraph of that class
  sed -n "s/^<p class=\"$2\">\(.*\)<\/p>$/\1/p" "$1" | sed 's/<[^>]*>//g'
}

report example -c 'c:\waffle\bin\talmail.cfg'
check "the board in the header" "elmbox" "$(header "$scratch/example.html" board)"
check "when the report was made" "Made 2026-01-10" "$(header "$scratch/example.html" made)"

node "$here/year_log.js" "$scratch/year.log"
report year "$scratch/year.log"
check "no board without a configuration" "" "$(header "$scratch/year.html" board)"
check "a year's days in the calendar" "$(jq '.days | length' "$scratch/year.json")" \
  "$(grep -c '<g class="day l[1-4]"' "$scratch/year.html")"
check "an empty month is a column" "2025-07=0" \
  "$(grep -o 'data-label="2025-07" data-value="[0-9]*"' "$scratch/year.html" |
     sed 's/data-label="\(.*\)" data-value="\(.*\)"/\1=\2/')"
# Whole bytes are wider than rounded sizes: the page must still fit a phone.
report year-bytes --bytes "$scratch/year.log"
# Two users whose block totals their records do not back: their rows are
# highlighted, and what explains them must stay in view at both widths.
sed -e 's/^\(Total:   To: anna, Sum: \)[0-9]*/\1999/' -e 's/^\(Total:   To: bert, Sum: \)[0-9]*/\11/' \
  "$scratch/year.log" > "$scratch/year-damaged.log"
report year-damaged "$scratch/year-damaged.log"
check "highlighted users" "2" "$(jq '.overview.mismatches' "$scratch/year-damaged.json")"

[ "$failed" -eq 0 ] || exit 1
echo "every page measured at 390 and 1280 px; screenshots: $screenshots-*.png"
