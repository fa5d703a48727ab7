// Reading the mail log beside a running talmail.  A run holds the lock file
// beside the log exclusively while it appends and rewrites; a reader holds
// it shared only while it chooses the file to read and notes its length,
// then reads that many bytes of the file it holds open: it never sees a log
// half rewritten, and never keeps a run waiting while it reads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "report/log_chain.h"
#include "report/log_parts.h"
#include "report/log_tally.h"

namespace talmail::report {

struct LogRead {
  bool read = false;
  std::string error;  // when not read: the file and the reason
  std::string note;   // what the reader should know of what was read
};

// Counts every line of the log `given`, as long as it was when its lock was
// had, into `tally`, waiting up to `wait_seconds` for a running rewrite to
// finish.  When an interrupted rewrite left its temporary file beside the
// log, that file holds the log that the next run restores, and it is read
// instead.
LogRead read_log(const std::string& given, int wait_seconds, LogTally& tally);

// Counts the chain of the logs `given` and, with `archives`, the archives
// found beside each by their names (see maillog/archive_name.h) into
// `chain`, oldest first by their first dated record, each file once;
// gzip files are inflated as they are read.  Each log and its archives
// are chosen under the log's lock, as read_log() chooses the log.
LogRead read_chain(const std::vector<std::string>& given, bool archives, int wait_seconds,
                   LogChain& chain);
// The same, each line of the bytes counted handed on to `lines` too as it
// is counted (see PartLines), the parts of the files numbered on from one
// file to the next, oldest first: one choice of each file and one length
// for the chain and for what `lines` collects, whatever a run appends or
// rewrites meanwhile, and the bytes read once.
LogRead read_chain(const std::vector<std::string>& given, bool archives, int wait_seconds,
                   LogChain& chain, const PartLines& lines);

// Hands every line of the log `given` to `take` in one pass, in the order
// of the file, read from the same file under the same lock as read_log().
LogRead scan_log(const std::string& given, int wait_seconds,
                 const std::function<void(std::string_view)>& take);

}  // namespace talmail::report
