# Reads the trace of one run (strace -f -y, so that every file descriptor
# shows its path).  With want=cuts it prints "SYSCALL N" for each system call
# of the recovery (from the first touch of the lock file to the opening of
# the mail log for appending) and of the end of the run (from the last record
# the walk writes to the last call), where N counts the calls of that name,
# and then "after 0", the cut once the run has ended.  With want=logged it
# prints "<records written> <records synced>": a record counts as written
# when the write of its line to the log opened for appending returned, and
# as synced when a sync that covers it completed after that (an fsync or
# fdatasync of the log under any of its names, or a sync of the file system).
# With want=walk it prints the same two figures as they stood when the walk
# closed the log.

function fd_of(call,    fd) {
  fd = call
  sub(/^[a-z0-9_]+\(/, "", fd)
  sub(/<.*/, "", fd)
  return fd
}

# A file of the admin directory other than the error log and the lock file.
function log_path(text) {
  return text ~ /<[^>]*\/waffle\/admin\/[^\/>]+>/ && text !~ /\/admin\/(talmail|talmail\.lck)>/
}

{ sub(/^[0-9]+ +/, "") }
/^(\+\+\+|execve\()/ { next }

{
  name = $0
  sub(/\(.*/, "", name)
  calls++
  called[calls] = name
  nth[calls] = ++count[name]
  if (!lock && /\/waffle\/admin\/talmail\.lck[">]/) lock = calls
}

/^openat\(.*O_APPEND.*\) = [0-9]+</ {
  result = $0
  sub(/.*\) = /, "", result)
  if (log_path(result)) {
    appending[fd_of("x(" result)] = 1
    if (!opened) opened = calls
  }
}

/^close\([0-9]+</ && fd_of($0) in appending {
  delete appending[fd_of($0)]
  closed = written + 0 " " synced + 0
}

/^(write|pwrite64|writev)\([0-9]+<[^>]*>, "[0-3][0-9]-[A-Z][a-z][a-z]-[0-9]+ [0-9:]+ Site: / {
  if (fd_of($0) in appending) {
    last_record = calls
    if (/ = [0-9]+$/) written++
  }
}

/^(fsync|fdatasync)\([0-9]+</ && / = 0$/ && log_path($0) { synced = written }
/^(sync|syncfs)\(/ && / = 0$/ { synced = written }

END {
  if (want == "logged") {
    print written + 0, synced + 0
    exit
  }
  if (want == "walk") {
    print closed
    exit
  }
  if (!lock || !opened || !last_record) {
    print "no lock, log or record in the trace" > "/dev/stderr"
    exit 1
  }
  for (i = lock; i < opened; i++) print called[i], nth[i]
  for (i = last_record; i <= calls; i++) print called[i], nth[i]
  print "after", 0
}
