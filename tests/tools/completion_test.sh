#!/usr/bin/env bash
# The bash completion of talmailctl as the build made it: bash's completion
# function is called with the words typed so far, and what it offers must be
# what each case says (files are those of a scratch directory).
#
#   completion_test.sh COMPLETION_FILE
set -euo pipefail
completion=$1

scratch="$(mktemp -d "${TMPDIR:-/tmp}/talmail-completion.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/talmail.cfg" "$scratch/mailadm"
cd "$scratch"
# shellcheck source=/dev/null
source "$completion"
failures=0

# the words typed, the last one being completed | what is offered, sorted
cases=(
  "talmailctl |archive check help queue report statement"
  "talmailctl --v|--version"
  "talmailctl re|report"
  "talmailctl report -|--by --bytes --charset --check --color --config --date --format --help --hours --no-archives --output --rates --since --site --sort --top --until --user --wait -b -c -d -f -h -n -o"
  "talmailctl report --format |csv html json text"
  "talmailctl report --hours |arrival stamp"
  "talmailctl report -b s|sender site"
  "talmailctl report --config |mailadm talmail.cfg"
  "talmailctl report --since |"
  "talmailctl report -f csv ma|mailadm"
  "talmailctl check -f |json text"
  "talmailctl check t|talmail.cfg"
  "talmailctl queue --by |job site user"
  "talmailctl queue -|--by --charset --color --config --format --help --rates -b -f -h"
  "talmailctl report --sort n|name"
  "talmailctl statement -|--charset --config --date --format --help --output --rates --user --wait -c -d -f -h -o"
  "talmailctl check --color |always auto never"
  "talmailctl help |archive check help queue report statement"
  "talmailctl archive -|--before --config --gzip --help --keep-months -h"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r typed expected <<<"$entry"
  read -r -a COMP_WORDS <<<"$typed"
  [[ "$typed" != *' ' ]] || COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _talmailctl
  offered="$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')"
  if [ "$offered" != "$expected" ]; then
    echo "FAILED: '$typed': offered '$offered', want '$expected'"
    failures=$((failures + 1))
  fi
done
complete -p talmailctl >/dev/null || { echo "FAILED: no completion for talmailctl"; failures=$((failures + 1)); }
[ "$failures" = 0 ] || exit 1
echo "completion: ${#cases[@]} cases"
