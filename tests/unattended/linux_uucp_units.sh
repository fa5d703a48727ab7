#!/usr/bin/env bash
# The units of examples/linux-uucp: `systemd-analyze verify` on a copy whose
# programs are those the build installs (uuxqt a stand-in), then the units'
# commands run by hand as systemd runs them when talmail-uuxqt.timer fires
# (talmail-node.service's ExecStartPre= and ExecStart=, then, only when all
# ended with 0, talmail-uuxqt.service's uuxqt) on a scratch root that holds
# the example's files and a Taylor spool with one mail:
#
#   - a setup that is right: the mail counted once, then uuxqt;
#   - a setup with a problem (no "run-uuxqt never"): the check stops the
#     count and nothing is delivered;
#   - a mail the run cannot read (exit code 3): nothing is delivered;
#   - the failure hook mails the unit's status to root;
#   - every system call that the check and the run make lies within the
#     count's SystemCallFilter= (where strace is installed);
#   - uucp.cron runs Debian's hourly poll without its uuxqt.
#
#   linux_uucp_units.sh CMAKE BUILD_DIR SOURCE_DIR
#
# Exit 77 (skipped) without systemd-analyze.
set -euo pipefail
cmake=$1 build=$2 source=$3
example=$source/examples/linux-uucp

command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: skipped"; exit 77; }

scratch="$(mktemp -d "${TMPDIR:-/tmp}/talmail-linux-uucp.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
prefix=$scratch/prefix root=$scratch/root units=$scratch/units standins=$scratch/standins
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then cp -p "$manifest" "$scratch/manifest"; fi
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
if [ -f "$scratch/manifest" ]; then mv "$scratch/manifest" "$manifest"; else rm -f "$manifest"; fi

fail() { echo "FAILED: $*" >&2; exit 1; }

# Stand-ins that say that they ran, and with what.
mkdir "$standins"
printf '#!/bin/sh\necho uuxqt >>"%s/delivered"\n' "$scratch" >"$prefix/bin/uuxqt"
printf '#!/bin/sh\necho "systemctl $*"\n' >"$standins/systemctl"
printf '#!/bin/sh\n{ echo "to $*"; cat; } >"%s/mailed"\n' "$scratch" >"$standins/sendmail"
printf '#!/bin/sh\necho larch\n' >"$standins/uname"
chmod +x "$prefix/bin/uuxqt" "$standins"/*

unit_files=(talmail-node.service talmail-uuxqt.service talmail-uuxqt.timer talmail-failure@.service
            talmail-node-archive.service talmail-node-archive.timer)
edits=(-e "s|/usr/bin/talmail|$prefix/bin/talmail|g" -e "s|/usr/sbin/uuxqt|$prefix/bin/uuxqt|g"
       -e "s|=/etc/talmail/|=$root/etc/talmail/|g" -e "s|/var/lib/talmail|$root/var/lib/talmail|g")
user_edit=()
getent passwd uucp >/dev/null || user_edit=(-e '/^User=/d')
mkdir "$units"
for unit in "${unit_files[@]}"; do
  sed "${edits[@]}" "${user_edit[@]}" "$example/$unit" >"$units/$unit"
done
for unit in talmail-node.service talmail-uuxqt.service talmail-node-archive.service; do
  grep -qx 'User=uucp' "$example/$unit" || fail "$unit does not run as uucp"
done
man_option=()
if ! command -v man >/dev/null; then
  echo "man is not installed: the Documentation= pages are not looked up"
  man_option=(--man=no)
fi
# verify ends with 0 after some complaints, so anything it says is one.
if ! report="$(cd "$units" && MANPATH="$prefix/share/man" systemd-analyze verify "${man_option[@]}" \
                 "${unit_files[@]}" 2>&1)" || [ -n "$report" ]; then
  fail "systemd-analyze verify: $report"
fi
echo "systemd-analyze verify: no complaints about ${unit_files[*]}"

# The delivery waits for the count and needs it to end well.
grep -qx 'Requires=talmail-node.service' "$example/talmail-uuxqt.service" &&
  grep -qx 'After=talmail-node.service' "$example/talmail-uuxqt.service" ||
  fail "talmail-uuxqt.service does not need talmail-node.service before it"

# The install puts the node's settings in etc/talmail of its prefix (in
# /etc beside /usr).
for file in static talmail.cfg sites talmail.conf; do
  cmp -s "$example/$file" "$prefix/etc/talmail/$file" || fail "the install put no $file in $prefix/etc/talmail"
done

# The scratch root: the settings where the package puts them, a
# spool with one mail waiting from hubnode, a node that leaves its jobs to
# the units.
fresh_root() {
  rm -rf "$root" "$scratch/delivered" "$scratch/mailed"
  mkdir -p "$root/etc/talmail" "$root/etc/uucp" "$root/var/lib/talmail/admin" \
           "$root/var/spool/uucp/hubnode/X." "$root/var/spool/uucp/hubnode/D."
  cp "$prefix/etc/talmail/sites" "$root/etc/talmail/"
  # The node's file with its paths below the scratch root.
  sed -e "s|= \"/|= \"$root/|" "$prefix/etc/talmail/talmail.conf" >"$root/etc/talmail/talmail.conf"
  echo 'run-uuxqt never' >"$root/etc/uucp/config"
  printf 'U root hubnode\nF D.hubnodeN0001\nC rmail anna\n' >"$root/var/spool/uucp/hubnode/X./X.hubnodeN0001"
  printf 'From: joe@far\n\nhello\n' >"$root/var/spool/uucp/hubnode/D./D.hubnodeN0001"
}
counted() {
  [ -f "$root/var/lib/talmail/mailadm" ] || { echo 0; return; }
  tr -d '\r' <"$root/var/lib/talmail/mailadm" | grep -c ' Site: hubnode, To: anna, .*Len: 21' || true
}
delivered() { cat "$scratch/delivered" 2>/dev/null || true; }

# A unit's lines as systemd reads these plain ones: Environment= holds
# assignments parted by blanks, $NAME in a command is the variable's words.
# Anything else (quotes, escapes, specifiers) the test could not emulate.
environment=() directory='' exec_start_pre=() exec_start=()
read_unit() {
  environment=() directory='' exec_start_pre=() exec_start=()
  local line
  while IFS= read -r line; do
    case "$line" in
      Environment=* | WorkingDirectory=* | ExecStart=* | ExecStartPre=*)
        # shellcheck disable=SC2016 # a literal "${"
        case "$line" in *[\"\'\\%]* | *'${'*) fail "the test cannot read $line as systemd does" ;; esac ;;
    esac
    case "$line" in
      Environment=*) read -ra words <<<"${line#Environment=}"; environment+=("${words[@]}") ;;
      WorkingDirectory=*) directory="${line#WorkingDirectory=}"; directory="${directory#-}" ;;
      ExecStartPre=*) exec_start_pre+=("${line#ExecStartPre=}") ;;
      ExecStart=*) exec_start+=("${line#ExecStart=}") ;;
    esac
  done <"$units/$1"
}
# One command line with its $NAME words replaced, run in the unit's
# directory with the unit's environment only (and the node's root for the
# check); its output goes to the file `output`.
run_command() {
  local word name assignment words=() value written
  read -ra written <<<"$1"
  for word in "${written[@]}"; do
    if [[ "$word" == \$* ]]; then
      name="${word#\$}" value=
      for assignment in "${environment[@]}"; do
        [ "${assignment%%=*}" != "$name" ] || value="${assignment#*=}"
      done
      read -ra expanded <<<"$value"
      words+=("${expanded[@]}")
    else
      words+=("$word")
    fi
  done
  (cd "${directory:-/}" && $as_user env -i PATH=/usr/bin:/bin TALMAILCTL_ROOT="$root" \
     "${environment[@]}" "${words[@]}" >>"$scratch/output" 2>&1)
}
# What systemd does when the timer starts talmail-uuxqt.service: the count
# with its check first (but with "no check"), and uuxqt only when every
# command of it ended with 0.  `failed` is the command that did not, with
# its exit code.
as_user='' failed=''
timer_fires() {
  local command commands=()
  : >"$scratch/output"
  failed=
  read_unit talmail-node.service
  [ "${1:-}" = "no check" ] || commands=("${exec_start_pre[@]}")
  commands+=("${exec_start[@]}")
  for command in "${commands[@]}"; do
    run_command "$command" || { failed="$? ${command%% *}"; return 0; }
  done
  read_unit talmail-uuxqt.service
  for command in "${exec_start[@]}"; do
    run_command "$command" || { failed="$? ${command%% *}"; return 0; }
  done
}

fresh_root
timer_fires
[ "$(counted)" = 1 ] || fail "the count did not count the mail once: $(cat "$scratch/output")"
[ "$(delivered)" = uuxqt ] || fail "uuxqt did not run after the count: $(cat "$scratch/output")"
timer_fires
[ "$(counted)" = 1 ] || fail "a second count before the delivery counted again"
echo "timer: the mail counted, then uuxqt; counted once"

fresh_root
: >"$root/etc/uucp/config"
timer_fires
[ "$failed" = "1 $prefix/bin/talmailctl" ] && [ "$(counted)" = 0 ] && [ -z "$(delivered)" ] ||
  fail "with uucico delivering, the count ran or uuxqt did ($failed): $(cat "$scratch/output")"
grep -q '^problem UUCP configuration /etc/uucp/config: no run-uuxqt line' "$scratch/output" ||
  fail "the check did not name the problem: $(cat "$scratch/output")"
echo "timer: a check with a problem, neither a count nor a delivery"

# A data file that the run's user cannot read: the run leaves the mail
# waiting and ends with 3.  As root, the commands run as nobody.
fresh_root
printf 'U root hubnode\nF D.hubnodeN0002\nC rmail bert\n' >"$root/var/spool/uucp/hubnode/X./X.hubnodeN0002"
printf 'From: joe@far\n\nsecret\n' >"$root/var/spool/uucp/hubnode/D./D.hubnodeN0002"
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$root/var/lib/talmail"
  chmod -R a+rX "$prefix" "$root"
  chmod 600 "$root/var/spool/uucp/hubnode/D./D.hubnodeN0002"
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
else
  chmod 000 "$root/var/spool/uucp/hubnode/D./D.hubnodeN0002"
fi
if $as_user test -r "$root/var/spool/uucp/hubnode/D./D.hubnodeN0002"; then
  echo "the data file stays readable here: the failed run is not tried"
else
  timer_fires
  [ "$failed" = "1 $prefix/bin/talmailctl" ] && [ -z "$(delivered)" ] ||
    fail "the check let a mail the run cannot read through ($failed): $(cat "$scratch/output")"
  # Made unreadable after the check: the run itself fails.
  timer_fires "no check"
  [ "$failed" = "3 $prefix/bin/talmail" ] && [ -z "$(delivered)" ] ||
    fail "the run that could not read a mail ended as $failed, delivered $(delivered): $(cat "$scratch/output")"
  echo "timer: a mail the run cannot read stops the check, or fails the run: no delivery"
fi
as_user=

# The failure hook, with stand-ins for systemctl, sendmail and uname.
hook="$(sed -n 's/^ExecStart=//p' "$units/talmail-failure@.service")"
hook="${hook//%%/%}" hook="${hook//\$\$/\$}" hook="${hook//%i/talmail-node.service}"
(PATH="$standins:/usr/bin:/bin" && eval "$hook") || fail "the failure hook failed: $hook"
[ "$(cat "$scratch/mailed")" = "$(printf 'to root\nSubject: talmail-node.service failed on larch\n\nsystemctl status --full --no-pager --lines=40 talmail-node.service')" ] ||
  fail "the failure hook mailed: $(cat "$scratch/mailed")"
echo "failure hook: the status mailed to root"

# The system calls of the check and the run, against SystemCallFilter=.
filter="$(sed -n 's/^SystemCallFilter=//p' "$example/talmail-node.service")"
if ! command -v strace >/dev/null; then
  echo "strace is not installed: the system calls are not held against SystemCallFilter=$filter"
elif ! strace -f -qq -o /dev/null true 2>/dev/null; then
  echo "strace cannot trace here: the system calls are not held against SystemCallFilter=$filter"
else
  allowed() {
    local name
    for name in $(systemd-analyze syscall-filter "$1" | sed -n 's/^    \([-@a-z0-9_]*\)$/\1/p'); do
      if [[ "$name" == @* ]]; then allowed "$name"; else echo "$name"; fi
    done
  }
  allowed "$filter" | sort -u >"$scratch/allowed"
  fresh_root
  read_unit talmail-node.service
  for command in "${exec_start_pre[@]}" "${exec_start[@]}"; do
    traces=$((${traces:-0} + 1))
    # LeakSanitizer cannot work under ptrace: a sanitizer build goes without
    # it here (elsewhere the variable means nothing).
    run_command "strace -f -qq -e signal=none -E ASAN_OPTIONS=detect_leaks=0 -o $scratch/trace.$traces $command" ||
      fail "$command under strace: $(cat "$scratch/output")"
  done
  [ "$(counted)" = 1 ] || fail "the traced run did not count the mail"
  sed -nE 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$scratch"/trace.* | sort -u >"$scratch/made"
  outside="$(comm -23 "$scratch/made" "$scratch/allowed" | paste -sd' ')"
  [ -z "$outside" ] || fail "the check or the run makes system calls outside $filter: $outside"
  echo "system calls: $(wc -l <"$scratch/made") kinds, all within $filter"
fi

# uucp.cron: Debian's poll, here a stand-in that ends as Debian's does.
mkdir -p "$root/usr/lib/uucp"
cat >"$root/usr/lib/uucp/uudemon.hr" <<POLL
#! /bin/sh
PATH="$prefix/bin:/bin:/usr/bin"
echo poll >>"$scratch/delivered"

# Run uuxqt, which may not have been run by uucico.
uuxqt

exit 0
POLL
chmod +x "$root/usr/lib/uucp/uudemon.hr"
rm -f "$scratch/delivered"
line="$(grep -v '^#' "$example/uucp.cron" | grep .)"
[ "$(wc -l <<<"$line")" = 1 ] || fail "uucp.cron holds more than one job: $line"
read -r _ _ _ _ _ user command <<<"$line"
[ "$user" = uucp ] || fail "uucp.cron runs as $user"
command="${command//\/usr\/lib\/uucp/$root/usr/lib/uucp}"
env -i PATH=/usr/bin:/bin sh -c "$command" || fail "the uucp.cron command ended with $?"
[ "$(delivered)" = poll ] || fail "uucp.cron did not poll, or ran uuxqt: $(delivered)"
if [ -f /usr/lib/uucp/uudemon.hr ]; then
  script="$(sed 's/^[[:space:]]*uuxqt\b/: &/' /usr/lib/uucp/uudemon.hr)"
  ! grep -qE '^[[:space:]]*uuxqt([[:space:]]|$)' <<<"$script" ||
    fail "uucp.cron's edit leaves a uuxqt in /usr/lib/uucp/uudemon.hr"
  sh -n -c "$script" || fail "uucp.cron's edit of /usr/lib/uucp/uudemon.hr is no script"
  echo "uucp.cron: the stand-in polled without uuxqt; Debian's uudemon.hr edited the same way"
else
  echo "uucp.cron: the stand-in polled without uuxqt"
fi

# The crontab line's command, as cron's shell runs it, with the crontab's
# variables.
fresh_root
cron_environment=()
while IFS= read -r line; do
  case "$line" in [A-Z]*=*) cron_environment+=("$(sed "${edits[@]}" <<<"$line")") ;; esac
done <"$example/talmail-uuxqt.crontab"
command="$(grep -E '^[*0-9]' "$example/talmail-uuxqt.crontab" | sed "${edits[@]}" | cut -d' ' -f6-)"
command="${command//\\%/%}"
output="$(env -i "${cron_environment[@]}" PATH="$prefix/bin:/usr/bin:/bin" TALMAILCTL_ROOT="$root" \
            TALMAIL_DRIVE_C="$root" sh -c "$command" 2>&1)" || fail "the crontab command ended with $?"
[ -z "$output" ] || fail "a good count would mail: $output"
[ "$(counted)" = 1 ] || fail "the crontab command did not count the mail once"
[ "$(delivered)" = uuxqt ] || fail "the crontab command did not run uuxqt after talmail"
echo "crontab: the mail counted, then uuxqt, and nothing mailed"
