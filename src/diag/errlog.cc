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

void logfile_error() {
  dos::print("\n ### Logfile-ERROR ! ###\n\n");
  failed_on_the_way = true;
}

void append_entry(const std::string& date, std::string_view line) {
  dos::File own;
  dos::File& log = kept.wanted ? kept.file : own;
  if (!log.is_open()) log = dos::File::open(errlogfile, "a+");
  if (!log.is_open()) {
    logfile_error();
    return;
  }
  std::string entry = date;
  entry += " -- ";
  entry += line;
  entry += '\n';
  log.write(entry);
  if (kept.wanted ? log.flush() : log.close()) return;
  // The next entry tries a stream of its own again.
  log.close();
  logfile_error();
}

}  // namespace

void write_errlog(std::string_view line) {
  if (errlogfile.empty()) {
    run_state.held_messages.push_back({get_date(), std::string(line)});
    return;
  }
  append_entry(get_date(), line);
}

void write_errlog_value(std::string_view prefix, std::string_view value, std::string_view closing) {
  errstr.assign(prefix);
  errstr += value;
  errstr += closing;
  write_errlog(errstr);
}

void set_errlogfile(std::string path) {
  errlogfile = std::move(path);
  std::vector<HeldMessage> held = std::exchange(run_state.held_messages, {});
  for (const HeldMessage& message : held)
    append_entry(message.date, message.line);
}

ErrlogKeptOpen::ErrlogKeptOpen() {
  kept.wanted = true;
}

ErrlogKeptOpen::~ErrlogKeptOpen() {
  kept.wanted = false;
  if (kept.file.is_open() && !kept.file.close()) logfile_error();
}

std::string get_date() {
  return dos::local_date_stamp();
}

bool enhanced_logging_requested() {
  std::optional<std::string> value = dos::getenv("MRXDEBUG");
  return value && value->find('1') != std::string::npos;
}

}  // namespace talmail
