#!/usr/bin/env bash
# The HTML statements of the bundled example board in a real browser:
# statement_print.js measures them on screen and printed.  The screenshots
# and the PDF stay for a person to look at.
#
#   statement_browser_test.sh TALMAIL TALMAILCTL EXAMPLES_DIR SCREENSHOT_PREFIX
#
# Exit 77 (skipped) without a Chromium.
set -euo pipefail

talmail=$1 talmailctl=$2 examples=$3 screenshots=$4
here=$(cd "$(dirname "$0")" && pwd)

browser=""
for candidate in chromium-headless-shell chromium; do
  if command -v "$candidate" >/dev/null; then browser=$(command -v "$candidate"); break; fi
done
[ -n "$browser" ] || { echo "SKIP: no chromium-headless-shell or chromium"; exit 77; }
command -v node >/dev/null || { echo "FAIL: no node to drive the browser (tools/install-deps)"; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/talmail-statement.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -R "$examples/bbs" "$scratch/c"
for name in $(compgen -e); do
  case "$name" in TALMAIL_DRIVE_*) unset "$name" ;; esac
done
export TALMAIL_DRIVE_C="$scratch/c" WAFFLE='c:\waffle\system\static' TALMAILCTL_TODAY=2026-01-10
(cd "$scratch/c/waffle/bin" && "$talmail" talmail.cfg >/dev/null) || [ $? -eq 1 ]

for format in html json; do
  "$talmailctl" statement -c 'c:\waffle\bin\talmail.cfg' --rates "$examples/rates.toml" \
    -f "$format" -o "$scratch/statement.$format"
done
mkdir -p "$(dirname "$screenshots")"
node "$here/statement_print.js" "$browser" "$scratch/statement.html" "$scratch/statement.json" \
  elmbox "$screenshots"
