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

# shellcheck source-path=SCRIPTDIR source=example_board.sh
. "$here/example_board.sh"
browser_or_skip
example_board_in talmail-statement

for format in html json; do
  "$talmailctl" statement -c 'c:\waffle\bin\talmail.cfg' --rates "$examples/rates.toml" \
    -f "$format" -o "$scratch/statement.$format"
done
mkdir -p "$(dirname "$screenshots")"
node "$here/statement_print.js" "$browser" "$scratch/statement.html" "$scratch/statement.json" \
  elmbox "$screenshots"
