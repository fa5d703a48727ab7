#!/usr/bin/env bash
# Two Taylor UUCP nodes on one machine, under one temporary directory: a
# sender that queues jobs with uux and calls, and a receiver whose uucico
# is started by the sender's pipe port and which holds the jobs back
# (run-uuxqt never) until uuxqt is run by hand.  Nothing touches the
# machine's own UUCP configuration, spool or mailer: every program is given
# its configuration file with -I, and the receiver's commands are stand-ins
# that keep what they are given under the temporary directory.
#
# Sourced as a library (the functions below, prefixed tn_), or run with a
# subcommand for a look by hand:
#   two_nodes.sh setup DIR          make both nodes under DIR (created)
#   two_nodes.sh queue DIR [UUX-OPTIONS…] 'CMD ARGS' <STDIN
#                                   queue one job for the receiver, no call
#   two_nodes.sh call DIR           the sender calls the receiver
#   two_nodes.sh uuxqt DIR          the receiver executes its waiting jobs
#   two_nodes.sh tree DIR           the receiver's spool, with modes and owners
#   two_nodes.sh as-uucp DIR CMD…   run CMD as the user that owns the nodes
#   two_nodes.sh check-guard DIR    whether the machine's mailers can be kept out
#
# Who runs UUCP: with -I the programs give up their set-user-ID, so they run
# as whoever starts them and the trees must belong to that user.  As root
# they are run as the "uucp" user (through runuser) and the trees are given
# to it, so the spool looks as it does on a live node (files 0600, owner
# uucp).  As any other user they run as that user.
# shellcheck shell=bash

TN_SENDER=${TN_SENDER:-hubnode}
TN_RECEIVER=${TN_RECEIVER:-leafnode}
# The login the sender gives at the receiver's own prompt (uucico -l).
TN_LOGIN=${TN_LOGIN:-U$TN_SENDER}
TN_PASSWORD=${TN_PASSWORD:-pipe-secret}
# The receiver's commands, each a stand-in.
TN_COMMANDS=(rmail rnews lpr)

# Finds the UUCP programs; when they are missing, or not Taylor UUCP, fails
# with the reason in TN_REASON.
tn_find_programs() {
  local name dir
  for name in uucico uux uuxqt; do
    if command -v "$name" >/dev/null 2>&1; then
      continue
    fi
    for dir in /usr/sbin /usr/lib/uucp /usr/libexec/uucp; do
      if [[ -x "$dir/$name" ]]; then
        PATH="$PATH:$dir"
        continue 2
      fi
    done
    TN_REASON="$name not found, or not executable by $(id -un) (the Taylor UUCP suite, Debian package uucp)"
    return 1
  done
  TN_UUCICO=$(command -v uucico)
  TN_UUX=$(command -v uux)
  TN_UUXQT=$(command -v uuxqt)
  if ! "$TN_UUCICO" --version 2>&1 | grep -q 'Taylor UUCP'; then
    TN_REASON="$TN_UUCICO is not Taylor UUCP"
    return 1
  fi
}

# The user the nodes belong to and run as.
tn_user() {
  if [[ $(id -u) == 0 ]]; then
    echo uucp
  else
    id -un
  fi
}

# The machine's mailers, as the UUCP programs would start them: Taylor UUCP
# reports a failed execution, and some transfers, by mail through a program
# compiled in (sendmail on Debian), which no configuration file changes.
tn_machine_mailers() {
  local program path
  {
    for program in "$TN_UUCICO" "$TN_UUXQT" "$TN_UUX"; do
      strings "$program" 2>/dev/null | grep -oE '^/[^ ]*(sendmail|mail)( |$)' || true
    done
    printf '%s\n' /usr/sbin/sendmail /usr/lib/sendmail /usr/bin/mail /bin/mail \
      /usr/bin/rmail /usr/sbin/rmail
  } | while read -r path; do
    if [[ -e $path ]]; then
      echo "$path"
    fi
  done | sort -u
}

# Runs a command as the nodes' user, in the nodes' directory, with every
# mailer of the machine covered by a stand-in (TN_DIR/guard/mailer, which
# appends what it is given to TN_DIR/delivered/machine-mail): the command
# runs in a mount namespace of its own in which each mailer's path is bound
# to the stand-in.  Nothing runs unguarded: where no such namespace can be
# made, this fails (tn_check_guard tells beforehand).
tn_as_uucp() {
  local user mailers=()
  user=$(tn_user)
  mapfile -t mailers < <(tn_machine_mailers)
  # Run inside: $1 the stand-in, then the mailers up to "--", then the command.
  # shellcheck disable=SC2016 # expanded by the inner shell
  local inner='stand_in=$1; shift
    while [ "$1" != -- ]; do mount --bind "$stand_in" "$1" || exit 120; shift; done
    shift
    exec "$@"'
  local run=("$@") namespace=(unshare --mount --propagation private)
  if [[ $user != "$(id -un)" ]]; then
    run=(runuser -u "$user" -- "$@")
  fi
  if [[ $(id -u) != 0 ]]; then
    namespace=(unshare --user --map-root-user --mount --propagation private)
  fi
  (cd "$TN_DIR" &&
    "${namespace[@]}" -- sh -c "$inner" sh "$TN_DIR/guard/mailer" "${mailers[@]}" -- "${run[@]}")
}

# Whether tn_as_uucp can guard the machine's mailers here; the reason in
# TN_REASON when it cannot.
tn_check_guard() {
  local mailer answer probe
  mailer=$(tn_machine_mailers | head -n 1)
  if [[ -z $mailer ]]; then
    return 0
  fi
  probe=$(mktemp -d)
  mkdir -p "$probe/guard"
  printf '#!/bin/sh\necho guarded\n' >"$probe/guard/mailer"
  chmod 0755 "$probe" "$probe/guard" "$probe/guard/mailer"
  answer=$(TN_DIR=$probe tn_as_uucp "$mailer" </dev/null 2>/dev/null) || true
  rm -rf "$probe"
  if [[ $answer != guarded ]]; then
    TN_REASON="cannot keep the UUCP programs away from the machine's mailer $mailer (a mount namespace through unshare is needed)"
    return 1
  fi
}

tn_node_dir() { echo "$TN_DIR/$1"; }
tn_config() { echo "$TN_DIR/$1/config"; }
tn_spool() { echo "$TN_DIR/$1/spool"; }
# Where the receiver's stand-in commands leave what they were given.
tn_delivered() { echo "$TN_DIR/delivered"; }

# The main configuration file of one node: every file of its own below its
# directory, so that the machine's defaults are never read.
tn_write_config() {
  local node=$1 dir
  dir=$(tn_node_dir "$node")
  mkdir -p "$dir/spool" "$dir/pub" "$dir/lock"
  cat >"$dir/config" <<EOF
nodename $node
spool $dir/spool
pubdir $dir/pub
lockdir $dir/lock
logfile $dir/log
statfile $dir/stats
debugfile $dir/debug
sysfile $dir/sys
portfile $dir/port
dialfile $dir/dial
callfile $dir/call
passwdfile $dir/passwd
run-uuxqt never
EOF
  : >"$dir/dial"
  : >"$dir/call"
}

# A stand-in for one of the receiver's commands: each call leaves its
# arguments, one a line, its standard input, and a copy of each argument
# that names a file beside it (a job's file travels so), in files of its own
# (NAME.XXXXXX.args, NAME.XXXXXX.in, NAME.XXXXXX.file.ARGUMENT), and
# appends arguments and input to the file NAME, so that a test can compare
# each delivery exactly and a person can read them all at once.
tn_write_stand_in() {
  local name=$1 bin=$2 delivered
  delivered=$(tn_delivered)
  cat >"$bin/$name" <<EOF
#!/bin/sh
# uuxqt runs commands with a PATH of its own.
PATH=/usr/bin:/bin
export PATH
set -eu
one=\$(mktemp '$delivered/$name.XXXXXX')
: >"\$one.args"
if [ \$# -gt 0 ]; then printf '%s\n' "\$@" >"\$one.args"; fi
cat >"\$one.in"
for argument in "\$@"; do
  case "\$argument" in
    */*) ;;
    *) if [ -f "\$argument" ]; then cp -- "\$argument" "\$one.file.\$argument"; fi ;;
  esac
done
{
  printf '=== %s' '$name'
  printf ' %s' "\$@"
  printf ' (%s bytes)\n' "\$(wc -c <"\$one.in")"
  cat "\$one.in"
  printf '\n'
} >>'$delivered/$name'
rm -f "\$one"
EOF
  chmod 0755 "$bin/$name"
}

# Makes both nodes below DIR.  The sender's pipe port starts the receiver's
# uucico, which prompts for a login and password like a getty would (-l)
# and checks them against the receiver's own passwd file; the receiver then
# insists on that login for the sender (called-login).
tn_setup() {
  TN_DIR=$1
  mkdir -p "$TN_DIR"
  TN_DIR=$(cd "$TN_DIR" && pwd)
  local sender receiver
  sender=$(tn_node_dir "$TN_SENDER")
  receiver=$(tn_node_dir "$TN_RECEIVER")
  tn_write_config "$TN_SENDER"
  tn_write_config "$TN_RECEIVER"

  cat >"$sender/port" <<EOF
port to-$TN_RECEIVER
type pipe
command $TN_UUCICO -I $receiver/config -l
EOF
  cat >"$sender/sys" <<EOF
system $TN_RECEIVER
time any
port to-$TN_RECEIVER
chat ogin: \\L word: \\P
call-login $TN_LOGIN
call-password $TN_PASSWORD
EOF
  : >"$sender/passwd"

  mkdir -p "$receiver/bin" "$(tn_delivered)" "$TN_DIR/guard"
  cat >"$TN_DIR/guard/mailer" <<EOF
#!/bin/sh
{
  printf '=== %s' "\$0"
  printf ' %s' "\$@"
  printf '\n'
  cat
} >>'$(tn_delivered)/machine-mail'
EOF
  chmod 0755 "$TN_DIR/guard/mailer"
  local name
  for name in "${TN_COMMANDS[@]}"; do
    tn_write_stand_in "$name" "$receiver/bin"
  done
  : >"$receiver/port"
  cat >"$receiver/sys" <<EOF
system $TN_SENDER
called-login $TN_LOGIN
commands ${TN_COMMANDS[*]}
command-path $receiver/bin
EOF
  printf '%s %s\n' "$TN_LOGIN" "$TN_PASSWORD" >"$receiver/passwd"

  if [[ $(tn_user) != "$(id -un)" ]]; then
    chown -R "$(tn_user):" "$TN_DIR"
  fi
  # The passwords and the debug output are the nodes' own.
  chmod 0700 "$sender" "$receiver"
  if ! tn_as_uucp test -w "$TN_DIR/delivered"; then
    echo "$(tn_user) cannot reach $TN_DIR (a directory above it is closed to it);" \
      "set TMPDIR to a directory it can reach" >&2
    return 1
  fi
}

# uux on the sender, queueing only (-r): tn_uux UUX-ARGUMENTS…
tn_uux() {
  tn_as_uucp "$TN_UUX" -I "$(tn_config "$TN_SENDER")" -r "$@"
}

# Queues one job for the receiver with its standard input, without calling:
#   tn_queue [UUX-OPTIONS…] 'COMMAND ARGS…' <STDIN
tn_queue() {
  local options=("${@:1:$#-1}") command=${!#}
  tn_uux "${options[@]}" - "$TN_RECEIVER!$command"
}

# The sender calls the receiver and both exchange what they have queued.
# uucico ends when the call is over: it hangs up the pipe port and waits
# for the receiver's uucico to end, so nothing is left to wait for.  Its
# status is 0 also after some failed calls, so both logs must say that
# this call completed.
tn_call() {
  local sender_log receiver_log before
  sender_log=$(tn_node_dir "$TN_SENDER")/log
  receiver_log=$(tn_node_dir "$TN_RECEIVER")/log
  before=$(tn_count_lines 'Call complete' "$receiver_log")
  if ! tn_as_uucp "$TN_UUCICO" -I "$(tn_config "$TN_SENDER")" -q -S "$TN_RECEIVER" ||
    ! tail -n 1 "$sender_log" | grep -q 'Call complete' ||
    [[ $(tn_count_lines 'Call complete' "$receiver_log") != $((before + 1)) ]]; then
    echo "the call from $TN_SENDER to $TN_RECEIVER did not complete; the logs:" >&2
    cat "$sender_log" "$receiver_log" >&2 || true
    return 1
  fi
}

# How many lines of FILE (which may not exist yet) contain TEXT.
tn_count_lines() {
  if [[ -e $2 ]]; then
    grep -cF -- "$1" "$2" || true
  else
    echo 0
  fi
}

# The receiver executes the jobs waiting in its spool.
tn_uuxqt() {
  tn_as_uucp "$TN_UUXQT" -I "$(tn_config "$TN_RECEIVER")"
}

# The receiver's spool: every file with its mode, owner and size.
tn_tree() {
  (cd "$(tn_spool "$TN_RECEIVER")" && find . -mindepth 1 -printf '%M %u:%g %7s %p\n' | sort -k4)
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -euo pipefail
  if [[ $# -lt 2 ]]; then
    echo "usage: $0 setup|queue|call|uuxqt|tree|as-uucp DIR [ARGS…]" >&2
    exit 2
  fi
  command=$1
  TN_DIR=$2
  shift 2
  if ! tn_find_programs; then
    echo "$0: $TN_REASON" >&2
    exit 1
  fi
  case "$command" in
    setup) tn_setup "$TN_DIR" ;;
    queue) TN_DIR=$(cd "$TN_DIR" && pwd) && tn_queue "$@" ;;
    call) TN_DIR=$(cd "$TN_DIR" && pwd) && tn_call ;;
    uuxqt) TN_DIR=$(cd "$TN_DIR" && pwd) && tn_uuxqt ;;
    tree) TN_DIR=$(cd "$TN_DIR" && pwd) && tn_tree ;;
    as-uucp) TN_DIR=$(cd "$TN_DIR" && pwd) && tn_as_uucp "$@" ;;
    check-guard) tn_check_guard || { echo "$0: $TN_REASON" >&2 && exit 1; } ;;
    *)
      echo "$0: unknown command $command" >&2
      exit 2
      ;;
  esac
fi
