#!/usr/bin/env bash
# tools/install-deps against stand-ins for dpkg-query, apt-cache, apt-get and
# id on the PATH: each case says which packages are missing, whether it runs
# as root and whether apt-get fails, and what must be printed, which apt-get
# calls are made and how it ends, and that no call installs Recommends.  No
# package is touched.
#
#   install_deps_test.sh SOURCE_DIR
set -euo pipefail
script="$1/tools/install-deps"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/talmail-deps.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0

mkdir "$scratch/bin"
cat >"$scratch/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
package="${*: -1}"
case "$2" in
  *Version*) echo "1:14.0-55.7" ;;
  *) [[ " $MISSING " == *" $package "* ]] && echo not-installed || echo installed ;;
esac
EOF
cat >"$scratch/bin/apt-cache" <<'EOF'
#!/usr/bin/env bash
printf 'clang:\n  Installed: (none)\n  Candidate: 1:14.0-55.7\n'
EOF
cat >"$scratch/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
[[ "$1" != install || " $* " != *" $FAILING "* ]]
EOF
cat >"$scratch/bin/id" <<'EOF'
#!/usr/bin/env bash
echo "$UID_SEEN"
EOF
chmod +x "$scratch"/bin/*

# name | missing | uid | apt-get fails for | exit | output lines | apt-get calls
cases=(
  "all there||||0||"
  "one missing as root|libcli11-dev|0||0|install-deps: installing libcli11-dev (no Recommends, no mail server)|apt-get update;apt-get install -y --no-install-recommends libcli11-dev"
  "missing without root|libcli11-dev nlohmann-json3-dev clang|1000||1|install-deps: missing libcli11-dev nlohmann-json3-dev, to be installed as root (no Recommends, no mail server) with:;sudo apt-get install --no-install-recommends libcli11-dev nlohmann-json3-dev clang|"
  "only fuzzing missing without root|clang libclang-rt-14-dev|1000||0|install-deps: for the fuzz targets, also: sudo apt-get install --no-install-recommends clang libclang-rt-14-dev|"
  "fuzzing not installable|clang libclang-rt-14-dev|0|clang|0|install-deps: installing clang libclang-rt-14-dev for the fuzz targets (no Recommends, no mail server);install-deps: could not install clang libclang-rt-14-dev: the fuzz targets cannot be built here|apt-get update;apt-get install -y --no-install-recommends clang libclang-rt-14-dev"
  "required not installable|uucp|0|uucp|1|install-deps: installing uucp (no Recommends, no mail server)|apt-get update;apt-get install -y --no-install-recommends uucp"
  # uucp depends on a mailx: the one installed with it must need no mail
  # server, or apt-get takes bsd-mailx, which brings one.
  "uucp with its mailx|uucp mailutils|0||0|install-deps: installing uucp mailutils (no Recommends, no mail server)|apt-get update;apt-get install -y --no-install-recommends uucp mailutils"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name missing uid failing status lines calls <<<"$entry"
  : >"$scratch/calls"
  set +e
  output="$(PATH="$scratch/bin:$PATH" MISSING="$missing" UID_SEEN="${uid:-0}" FAILING="$failing" \
    CALLS="$scratch/calls" bash "$script" 2>&1)"
  got=$?
  set -e
  expected_output="${lines//;/$'\n'}"
  expected_calls="${calls//;/$'\n'}"
  made_calls="$(cat "$scratch/calls")"
  cat "$scratch/calls" >>"$scratch/all_calls"
  if [ "$got" != "$status" ] || [ "$output" != "$expected_output" ] ||
     [ "$made_calls" != "$expected_calls" ]; then
    echo "FAILED: $name: exit $got (want $status)"
    echo "  printed:  ${output//$'\n'/ | }"
    echo "  want:     ${expected_output//$'\n'/ | }"
    echo "  apt-get:  ${made_calls//$'\n'/ | }"
    echo "  want:     ${expected_calls//$'\n'/ | }"
    failures=$((failures + 1))
  fi
done
# Whatever the case, apt-get never installs what the packages only recommend.
if grep -v -e '^apt-get update$' -e '^apt-get install -y --no-install-recommends ' \
    "$scratch/all_calls"; then
  echo "FAILED: apt-get calls above install without --no-install-recommends"
  failures=$((failures + 1))
fi
[ "$failures" = 0 ] || exit 1
echo "install-deps: ${#cases[@]} cases"
