#include "diag/errlog.h"

#include <optional>

#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail {

bool append_errlog(const std::string& errlogfile, const std::string& date, std::string_view line) {
  dos::File log = dos::File::open(errlogfile, "a+");
  if (!log.is_open()) return false;
  std::string text = date;
  text += " -- ";
  text += line;
  text += '\n';
  log.write(text);
  return log.close();
}

std::string get_date() {
  return dos::local_date_stamp();
}

bool enhanced_logging_requested() {
  std::optional<std::string> value = dos::getenv("MRXDEBUG");
  return value && value->find('1') != std::string::npos;
}

}  // namespace talmail
