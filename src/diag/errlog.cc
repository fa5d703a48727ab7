#include "diag/errlog.h"

#include <utility>
#include <vector>

#include "common/run_state.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

void append_entry(const std::string& date, std::string_view line) {
  dos::File log = dos::File::open(errlogfile, "a+");
  if (!log.is_open()) {
    dos::print("\n ### Logfile-ERROR ! ###\n\n");
    failed_on_the_way = true;
    return;
  }
  std::string entry = date;
  entry += " -- ";
  entry += line;
  entry += '\n';
  log.write(entry);
  if (!log.close()) {
    dos::print("\n ### Logfile-ERROR ! ###\n\n");
    failed_on_the_way = true;
  }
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

std::string get_date() {
  return dos::local_date_stamp();
}

bool enhanced_logging_requested() {
  std::optional<std::string> value = dos::getenv("MRXDEBUG");
  return value && value->find('1') != std::string::npos;
}

}  // namespace talmail
