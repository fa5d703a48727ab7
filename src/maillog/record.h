// The record lines that the scan appends to the mail log, one per mail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talmail {

// "<date> Site: <site>, To: <touser>, From: <from>, Len: <size>"
std::string record_line(std::string_view date, std::string_view site, std::string_view touser,
                        std::string_view from, int64_t size);
// The record of a mail whose data file could not be opened.
std::string ferr_record_line(std::string_view date, std::string_view site, std::string_view touser);

// Appends one line to the mail log and flushes it.  On a failed write the log
// is cut back to where the line began, so it never holds half a record; the
// failure is reported and remembered in `logbroken`, and no further record is
// written in this run.
bool append_record(const std::string& line);

}  // namespace talmail
