// The one way a run tells what happens: console text, error-log entries and
// the traces that enhanced logging adds.  Every text passed here is fixed
// output (see dos::print).
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "diag/errlog.h"

namespace talmail {

// An error-log line: a fixed text, or a prefix, a value and a closing text
// that the reporter composes.  It views its texts: they must outlive the call.
struct LogLine {
  template <typename Text>
  requires std::convertible_to<const Text&, std::string_view> LogLine(const Text& text)
      : prefix(text) {}
  LogLine(std::string_view prefix, std::string_view value, std::string_view closing)
      : prefix(prefix), value(value), closing(closing) {}
  std::string_view prefix;
  std::string_view value;
  std::string_view closing;
};

class Reporter {
 public:
  // Enhanced logging (MRXDEBUG) is decided once, as a run starts.
  void set_enhanced_logging(bool on) { enhanced_logging_ = on; }
  bool enhanced_logging() const { return enhanced_logging_; }

  // Console text.
  void say(std::string_view text);
  // An error-log entry.  Until the log's path is known it is held with its
  // own date stamp.
  void log(const LogLine& line, ErrlogEntry entry = ErrlogEntry::kMessage);
  // Console text, and then an error-log trace, that only enhanced logging
  // shows.
  void trace(std::string_view console_text);
  void trace(std::string_view console_text, const LogLine& entry);
  // A problem, on the console and then in the error log.
  void report(std::string_view console_text, const LogLine& entry);
  // The same, and the run has failed on the way.
  void fail(std::string_view console_text, const LogLine& entry);

  // Something failed on the way to a normal end (a site, a list or a file
  // that could not be read or written, a FERR record, a rewrite left out or
  // failed, an error-log message lost).
  void mark_failed() { failed_on_the_way_ = true; }
  bool failed_on_the_way() const { return failed_on_the_way_; }

  // Sets the error log's path and writes the entries held until now.
  void set_errlogfile(std::string path);

  // While one lives, the error log stays open between entries, each still
  // written at once: for a step that may write one for each record it reads.
  class ErrlogKeptOpen {
   public:
    explicit ErrlogKeptOpen(Reporter& reporter);
    ~ErrlogKeptOpen();
    ErrlogKeptOpen(const ErrlogKeptOpen&) = delete;
    ErrlogKeptOpen& operator=(const ErrlogKeptOpen&) = delete;

   private:
    Reporter& reporter_;
  };

 private:
  // An error-log entry that arose before the log's path was known.
  struct HeldEntry {
    std::string date;
    std::string line;
    ErrlogEntry entry;
  };
  void append(const std::string& date, std::string_view line, ErrlogEntry entry);
  void entry_lost(ErrlogEntry entry);

  bool enhanced_logging_ = false;
  std::string errlogfile_;  // empty until the start-up has found the admin directory
  std::vector<HeldEntry> held_entries_;
  bool keep_errlog_open_ = false;
  dos::File errlog_;    // open between entries only while one is kept open
  std::string errstr_;  // where an entry with a value is composed
  bool failed_on_the_way_ = false;
};

}  // namespace talmail
