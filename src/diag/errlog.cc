#include "diag/errlog.h"

#include <utility>
#include <vector>

#include "common/run_state.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

// The error log's stream while an ErrlogKeptOpen lives.
struct KeptLog {
  bool wanted = false;
  dos::File file;
};
KeptLog kept;

void entry_lost(ErrlogEntry entry) {
  dos::print("\n ### Logfile-ERROR ! ###\n\n");
  if (entry == ErrlogEntry::kMessage) failed_on_the_way = true;
}

void append_entry(const std::string& date, std::string_view line, ErrlogEntry entry) {
  dos::File own;
  dos::File& log = kept.wanted ? kept.file : own;
  if (!log.is_open()) log = dos::File::open(errlogfile, "a+");
  if (!log.is_open()) return entry_lost(entry);
  std::string text = date;
  text += " -- ";
  text += line;
  text += '\n';
  log.write(text);
  if (kept.wanted ? log.flush() : log.close()) return;
  // The next entry tries a stream of its own again.
  log.close();
  entry_lost(entry);
}

}  // namespace

void write_errlog(std::string_view line, ErrlogEntry entry) {
  if (errlogfile.empty()) {
    run_state.held_messages.push_back(
        {get_date(), std::string(line), entry == ErrlogEntry::kTrace});
    return;
  }
  append_entry(get_date(), line, entry);
}

void write_errlog_value(std::string_view prefix, std::string_view value, std::string_view closing,
                        ErrlogEntry entry) {
  errstr.assign(prefix);
  errstr += value;
  errstr += closing;
  write_errlog(errstr, entry);
}

void set_errlogfile(std::string path) {
  errlogfile = std::move(path);
  std::vector<HeldMessage> held = std::exchange(run_state.held_messages, {});
  for (const HeldMessage& message : held)
    append_entry(message.date, message.line,
                 message.trace ? ErrlogEntry::kTrace : ErrlogEntry::kMessage);
}

ErrlogKeptOpen::ErrlogKeptOpen() {
  kept.wanted = true;
}

ErrlogKeptOpen::~ErrlogKeptOpen() {
  kept.wanted = false;
  if (kept.file.is_open() && !kept.file.close()) entry_lost(ErrlogEntry::kMessage);
}

std::string get_date() {
  return dos::local_date_stamp();
}

bool enhanced_logging_requested() {
  std::optional<std::string> value = dos::getenv("MRXDEBUG");
  return value && value->find('1') != std::string::npos;
}

}  // namespace talmail
