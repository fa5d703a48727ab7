// The record lines that the scan appends to the mail log, one per mail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "diag/reporter.h"
#include "platform/text_file.h"

namespace talmail {

// "<date> Site: <site>, To: <touser>, From: <from>, Len: <size>", the
// marks as log_line.h spells them.
std::string record_line(std::string_view date, std::string_view site, std::string_view touser,
                        std::string_view from, int64_t size);
// The record of a mail whose data file could not be opened.
std::string ferr_record_line(std::string_view date, std::string_view site, std::string_view touser);

// The mail log as a run appends to it.
struct MailLog {
  dos::File stream;     // open for appending during the walk
  std::string path;     // as the configuration names it, for messages
  bool broken = false;  // a record could not be written: the run stops
};

// Appends one line to the mail log and flushes it.  On a failed write the log
// is cut back to where the line began, so it never holds half a record; the
// failure is reported and remembered in `log.broken`, and no further record
// is written in this run.
bool append_record(MailLog& log, Reporter& reporter, const std::string& line);

}  // namespace talmail
