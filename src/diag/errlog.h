// The error log: one dated line per message, appended across runs.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace talmail {

// A message of every run, or a trace that only enhanced logging adds.  An
// entry that cannot be written is shown on the console either way, but only
// a lost message is a failure of the run: enhanced logging never changes
// what a run returns.
enum class ErrlogEntry { kMessage, kTrace };

// Appends "<date> -- <line>" to the error log `log`, opening it at
// `errlogfile` when it is not open.  With `keep_open` the stream stays open
// for the next entry, flushed, else it is closed.  False when the entry could
// not be written whole; `log` is then closed.
bool append_errlog(dos::File& log, const std::string& errlogfile, const std::string& date,
                   std::string_view line, bool keep_open);

// The local time as "%d-%b-%Y %H:%M", always 17 characters.
std::string get_date();

// True when MRXDEBUG is set and contains the character "1".
bool enhanced_logging_requested();

}  // namespace talmail
