/*
 * Sends messages to the console, the error log or both, and remembers whether the run has failed
 * on the way. log() composes an entry, then holds it while no path is known or passes it to
 * append(), where a failed write ends in entry_lost(). Held entries reach the log only through
 * set_errlogfile().
 */
#include "diag/reporter.h"

#include <utility>

#include "platform/console.h"

namespace talmail {

void Reporter::say(std::string_view text) {
  dos::print(text);
}

void Reporter::log(const LogLine& line, ErrlogEntry entry) {
  errstr_.assign(line.prefix);
  errstr_ += line.value;
  errstr_ += line.closing;
  if (errlogfile_.empty()) {
    held_entries_.push_back({get_date(), errstr_, entry});
    return;
  }
  append(get_date(), errstr_, entry);
}

void Reporter::trace(std::string_view console_text) {
  if (enhanced_logging_) say(console_text);
}

void Reporter::trace(std::string_view console_text, const LogLine& entry) {
  if (!enhanced_logging_) return;
  say(console_text);
  log(entry, ErrlogEntry::kTrace);
}

void Reporter::report(std::string_view console_text, const LogLine& entry) {
  say(console_text);
  log(entry);
}

void Reporter::fail(std::string_view console_text, const LogLine& entry) {
  report(console_text, entry);
  mark_failed();
}

void Reporter::set_errlogfile(std::string path) {
  errlogfile_ = std::move(path);
  // The list is emptied before the loop, so a second call writes none of them again.
  std::vector<HeldEntry> held = std::exchange(held_entries_, {});
  for (const HeldEntry& each : held)
    append(each.date, each.line, each.entry);
}

void Reporter::append(const std::string& date, std::string_view line, ErrlogEntry entry) {
  if (!append_errlog(errlog_, errlogfile_, date, line, keep_errlog_open_)) entry_lost(entry);
}

void Reporter::entry_lost(ErrlogEntry entry) {
  dos::print("\n ### Logfile-ERROR ! ###\n\n");
  if (entry == ErrlogEntry::kMessage) mark_failed();
}

Reporter::ErrlogKeptOpen::ErrlogKeptOpen(Reporter& reporter) : reporter_(reporter) {
  reporter_.keep_errlog_open_ = true;
}

// A failed close does not tell which entry it concerns, so it counts as a lost message and marks
// the run failed.
Reporter::ErrlogKeptOpen::~ErrlogKeptOpen() {
  reporter_.keep_errlog_open_ = false;
  if (reporter_.errlog_.is_open() && !reporter_.errlog_.close())
    reporter_.entry_lost(ErrlogEntry::kMessage);
}

}  // namespace talmail
