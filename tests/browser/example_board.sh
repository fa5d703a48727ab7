# shellcheck shell=bash
# Sourced by the browser tests: finds the browser, and lays out the bundled
# example board in a scratch directory of its own, counted by one run.
#
#   browser_or_skip                  sets browser; exits 77 without a Chromium
#   example_board_in PREFIX          sets scratch (removed on exit), the board under $scratch/c

browser_or_skip() {
  browser=""
  for candidate in chromium-headless-shell chromium; do
    if command -v "$candidate" >/dev/null; then browser=$(command -v "$candidate"); break; fi
  done
  [ -n "$browser" ] || { echo "SKIP: no chromium-headless-shell or chromium"; exit 77; }
  command -v node >/dev/null || { echo "FAIL: no node to drive the browser (tools/install-deps)"; exit 1; }
}

# Uses the caller's $talmail and $examples.  A fixed day: a page says
# when it was made, and that is this day.
# shellcheck disable=SC2154
example_board_in() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  cp -R "$examples/bbs" "$scratch/c"
  local name
  for name in $(compgen -e); do
    case "$name" in TALMAIL_DRIVE_*) unset "$name" ;; esac
  done
  export TALMAIL_DRIVE_C="$scratch/c" WAFFLE='c:\waffle\system\static' TALMAILCTL_TODAY=2026-01-10
  (cd "$scratch/c/waffle/bin" && "$talmail" talmail.cfg >/dev/null) || [ $? -eq 1 ]
}
