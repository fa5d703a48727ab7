// The error log: one dated line per message, appended across runs.
#pragma once

#include <string>
#include <string_view>

namespace talmail {

// A message of every run, or a trace that only enhanced logging adds.  An
// entry that cannot be written is shown on the console either way, but only
// a lost message is a failure of the run: enhanced logging never changes
// what a run returns.
enum class ErrlogEntry { kMessage, kTrace };

// Appends "<date> -- <line>" to the error log.  Until the start-up knows the
// log's path, messages are held with their own date stamps.
void write_errlog(std::string_view line, ErrlogEntry entry = ErrlogEntry::kMessage);

// Composes prefix, value and closing text in errstr and writes it.
void write_errlog_value(std::string_view prefix, std::string_view value, std::string_view closing,
                        ErrlogEntry entry = ErrlogEntry::kMessage);

// Sets the error log's path and writes the messages held until now.
void set_errlogfile(std::string path);

// While one lives, the error log stays open between entries, each still
// written at once: for a step that may write one for each record it reads.
class ErrlogKeptOpen {
 public:
  ErrlogKeptOpen();
  ~ErrlogKeptOpen();
  ErrlogKeptOpen(const ErrlogKeptOpen&) = delete;
  ErrlogKeptOpen& operator=(const ErrlogKeptOpen&) = delete;
};

// The local time as "%d-%b-%Y %H:%M", always 17 characters.
std::string get_date();

// True when MRXDEBUG is set and contains the character "1".
bool enhanced_logging_requested();

}  // namespace talmail
