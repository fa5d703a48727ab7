#!/usr/bin/env bash
# The HTML report of the bundled example board in a real browser: headless
# Chromium renders it, the numbers of its DOM (every table cell and every
# bar of the charts) must be those of the JSON report of the same log, and a
# screenshot is kept for a person to look at.
#
#   report_browser_test.sh TALMAIL TALMAILCTL EXAMPLES_DIR SCREENSHOT.png
#
# Exit 77 (skipped) without a Chromium or without jq.
set -euo pipefail

talmail=$1 talmailctl=$2 examples=$3 screenshot=$4

browser=""
for candidate in chromium-headless-shell chromium; do
  if command -v "$candidate" >/dev/null; then browser=$(command -v "$candidate"); break; fi
done
[ -n "$browser" ] || { echo "SKIP: no chromium-headless-shell or chromium"; exit 77; }
command -v jq >/dev/null || { echo "SKIP: no jq"; exit 77; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talmail-browser.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -R "$examples/bbs" "$scratch/c"
for name in $(compgen -e); do
  case "$name" in TALMAIL_DRIVE_*) unset "$name" ;; esac
done
export TALMAIL_DRIVE_C="$scratch/c" WAFFLE='c:\waffle\system\static'
(cd "$scratch/c/waffle/bin" && "$talmail" talmail.cfg >/dev/null) || [ $? -eq 1 ]

log='c:\waffle\admin\mailadm'
"$talmailctl" report -f html -o "$scratch/report.html" "$log"
"$talmailctl" report -f json -o "$scratch/report.json" "$log"

# The browser's own sandbox needs rights a test run may not have.
run_browser() {
  timeout 120 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --window-size=1100,2600 "$@" "file://$scratch/report.html" 2>"$scratch/browser.log"
}
run_browser --dump-dom >"$scratch/dom.html" || { cat "$scratch/browser.log"; exit 1; }
run_browser --screenshot="$screenshot" >/dev/null || { cat "$scratch/browser.log"; exit 1; }

failed=0
check() {  # what expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
    failed=1
  fi
}

# The rows of the table with id $1 as "field=value" cells, one row a line,
# by the exact value each cell keeps beside the one a person reads; an
# empty cell holds a dash (the overview's row headings left out).
dom_table() {
  sed -n "/<table id=\"$1\"/,/<\/table>/p" "$scratch/dom.html" | grep 'data-field=' |
    sed -e 's/<th scope="row">[^<]*<\/th>//' -e 's/<t[hd][^>]*data-field="\([^"]*\)" data-value="\([^"]*\)"[^>]*>[^<]*<\/t[hd]>/\1=\2\t/g' \
        -e 's/<[^>]*>//g' -e 's/\t$//'
}
json_table() {
  jq -r --arg t "$1" '(.[$t] | if type == "array" then .[] else . end)
    | to_entries | map("\(.key)=\(.value // "–")") | join("\t")' "$scratch/report.json"
}
json_overview() {
  jq -r '.overview | to_entries[] | "\(.key)=\(.value // "–")"' "$scratch/report.json"
}

check "overview" "$(json_overview)" "$(dom_table overview | tr '\t' '\n')"
for table in users sites days months senders recipients; do
  check "table $table" "$(json_table "$table")" "$(dom_table "$table")"
done

# The bars of the chart with id $1 as "label=value".
dom_bars() {
  sed -n "/<figure id=\"$1\"/,/<\/figure>/p" "$scratch/dom.html" |
    grep -o '<g class="bar" data-label="[^"]*" data-value="[^"]*"' |
    sed 's/.*data-label="\([^"]*\)" data-value="\([^"]*\)"/\1=\2/'
}
check "bytes per user" \
  "$(jq -r '.users | sort_by(-.bytes) | .[:20][] | "\(.user)=\(.bytes)"' "$scratch/report.json")" \
  "$(dom_bars chart-users)"
check "messages per site" "$(jq -r '.sites[] | "\(.site)=\(.messages)"' "$scratch/report.json")" \
  "$(dom_bars chart-sites)"
# The example's records span thirty years: the chart is by month.
check "bytes per month" "$(jq -r '.months[] | "\(.month)=\(.bytes)"' "$scratch/report.json")" \
  "$(dom_bars chart-time)"
check "a title per bar" "$(grep -o '<g class="bar"' "$scratch/dom.html" | wc -l)" \
  "$(grep -o '<g class="bar"[^>]*><title>[^<]' "$scratch/dom.html" | wc -l)"
check "no script" "0" "$(grep -c '<script' "$scratch/dom.html" || true)"
check "the policy" "1" "$(grep -c "Content-Security-Policy\" content=\"default-src 'none'" \
  "$scratch/dom.html" || true)"
check "a screenshot" "89504e470d0a1a0a" "$(head -c 8 "$screenshot" | od -An -tx1 | tr -d ' \n')"

[ "$failed" -eq 0 ] || exit 1
echo "the DOM holds the JSON report's numbers; screenshot: $screenshot"
