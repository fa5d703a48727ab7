#!/usr/bin/env bash
# A crontab of the examples, run as cron runs it: the variable lines set
# the environment, the command (with "\%" read as "%") goes to /bin/sh in
# its directory, and whatever it prints would be mailed.  Stand-ins for
# talmailctl, talmail and uuxqt record how they were called and end as each
# case says, so the test sees that a run is only started after a good check,
# that it gets the crontab's variables, that only a failure is mailed, and
# on a node that uuxqt delivers only after a run that counted everything.
#
#   crontab_line.sh SOURCE_DIR BUILD_DIR [board|node]
#
# board: examples/cron/talmail.crontab, also run with the real programs on
# a copy of the example board; node: examples/linux-uucp/talmail-uuxqt.crontab
# (tests/unattended/linux_uucp_units.sh runs it with the real programs).
set -euo pipefail
source=$1 kind=${3:-board}

scratch="$(mktemp -d "${TMPDIR:-/tmp}/talmail-cron.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

board="$scratch/srv/bbs"
case "$kind" in
  board)
    crontab="$source/examples/cron/talmail.crontab"
    # The crontab's board is at /srv/bbs; here it lies below the scratch directory.
    place=/srv/bbs here=$board directory=$board/waffle/bin config=talmail.cfg
    variables="$board c:/waffle/system/static unix"
    programs=(talmailctl talmail)
    # check status and what it prints (- for nothing), run status, calls
    # expected, and what cron mails (- for nothing).
    cases=(
      "0 - 0 talmailctl,talmail -"
      "0 warning 0 talmailctl,talmail talmailctl"
      "0 - 3 talmailctl,talmail talmail"
      "0 warning 1 talmailctl,talmail talmailctl,talmail"
      "1 problem 0 talmailctl talmailctl"
    )
    ;;
  node)
    crontab="$source/examples/linux-uucp/talmail-uuxqt.crontab"
    place=/var/lib/talmail here=$scratch/var/lib/talmail directory=$here
    # The node's file names host paths: no drive and no static file.
    config="--config /etc/talmail/talmail.conf" variables="  unix"
    programs=(talmailctl talmail uuxqt)
    cases=(
      "0 - 0 talmailctl,talmail,uuxqt -"
      "0 warning 0 talmailctl,talmail,uuxqt talmailctl"
      "0 - 3 talmailctl,talmail talmail"
      "0 warning 1 talmailctl,talmail talmailctl,talmail"
      "1 problem 0 talmailctl talmailctl"
    )
    ;;
  *) fail "no crontab of kind $kind" ;;
esac

environment=()
command=
while IFS= read -r line; do
  case "$line" in
    '' | '#'*) ;;
    [A-Z]*=*) environment+=("$line") ;;
    *)
      [ -z "$command" ] || fail "more than one job line"
      read -r minute hour day month weekday command <<<"$line"
      for field in "$minute" "$hour" "$day" "$month" "$weekday"; do
        [[ "$field" =~ ^[0-9*,/-]+$ ]] || fail "'$field' is no time field in: $line"
      done
      ;;
  esac
done <"$crontab"
[ -n "$command" ] || fail "no job line"
# cron ends the command at an unescaped "%" and hands the rest to its input.
[[ "$command" != *[!\\]%* ]] || fail "unescaped % in the job line: $command"
command="${command//\\%/%}"

mkdir -p "$directory" "$scratch/bin"
command="${command//$place/$here}"
environment=("${environment[@]//$place/$here}")
for name in "${programs[@]}"; do
  cat >"$scratch/bin/$name" <<STUB
#!/bin/sh
echo "$name|\$*|\$(pwd)|\$TALMAIL_DRIVE_C|\$WAFFLE|\$TALMAIL_EXIT" >>"$scratch/calls"
[ -z "\${SAYS_$name:-}" ] || echo "$name says \${SAYS_$name}"
exit "\${STATUS_$name:-0}"
STUB
  chmod +x "$scratch/bin/$name"
done

for case in "${cases[@]}"; do
  read -r check_status check_says run_status expected_calls mailed <<<"$case"
  [ "$check_says" != - ] || check_says=
  run_says=
  [ "$run_status" = 0 ] || run_says=failed
  rm -f "$scratch/calls"
  output="$(cd / && env -i HOME=/ SHELL=/bin/sh "${environment[@]}" \
              PATH="$scratch/bin:/usr/bin:/bin" STATUS_talmailctl="$check_status" \
              SAYS_talmailctl="$check_says" SAYS_talmail="$run_says" \
              STATUS_talmail="$run_status" /bin/sh -c "$command" 2>&1)"
  calls="$(cut -d'|' -f1 "$scratch/calls" | paste -sd,)"
  [ "$calls" = "$expected_calls" ] || fail "case '$case': called $calls"
  while IFS='|' read -r name arguments called_in drive waffle exit_mode; do
    case "$name" in
      talmail) expected_arguments=$config ;;
      talmailctl) expected_arguments="check --quiet $config" ;;
      *) expected_arguments= ;;
    esac
    [ "$arguments|$called_in" = "$expected_arguments|$directory" ] ||
      fail "case '$case': $name was called with '$arguments' in $called_in"
    [ "$drive $waffle $exit_mode" = "$variables" ] ||
      fail "case '$case': $name got TALMAIL_DRIVE_C, WAFFLE, TALMAIL_EXIT: $drive $waffle $exit_mode"
  done <"$scratch/calls"
  if [ "$mailed" = - ]; then
    [ -z "$output" ] || fail "case '$case': a good run would mail: $output"
  else
    senders="$(sed -n 's/ says .*//p' <<<"$output" | sort | paste -sd,)"
    [ "$senders" = "$(tr , '\n' <<<"$mailed" | sort | paste -sd,)" ] ||
      fail "case '$case': cron would mail what $senders printed: $output"
  fi
done

if [ "$kind" = node ]; then
  echo "crontab: ${#cases[@]} cases as cron would run them"
  exit 0
fi

# The real programs on a copy of the example board whose site list names
# one site more, without a directory: the check warns, the run counts the
# other sites.
build=$2
cp -R "$source/examples/bbs/." "$board/"
printf 'gonesite\r\n' >>"$board/waffle/system/sites"
ln -sf "$build/talmailctl" "$scratch/bin/talmailctl"
ln -sf "$build/talmail" "$scratch/bin/talmail"
output="$(cd / && env -i HOME=/ SHELL=/bin/sh "${environment[@]}" PATH="$scratch/bin:/usr/bin:/bin" \
            /bin/sh -c "$command" 2>&1)"
grep -q '^warning site line 5 gonesite' <<<"$output" || fail "the check did not warn: $output"
totals="$(tr -d '\r' <"$board/waffle/admin/mailadm" | grep -c '^Total:')"
[ "$totals" = 3 ] || fail "the run did not count the other sites: $(cat "$board/waffle/admin/mailadm")"
echo "crontab: ${#cases[@]} cases as cron would run them"
