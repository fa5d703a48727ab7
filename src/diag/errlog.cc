/*
 * Appends entries through a stream that the caller owns, and reads the local time and MRXDEBUG.
 */
#include "diag/errlog.h"

#include <optional>

#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail {

bool append_errlog(dos::File& log, const std::string& errlogfile, const std::string& date,
                   std::string_view line, bool keep_open) {
  if (!log.is_open()) log = dos::File::open_state(errlogfile, "a+");
  if (!log.is_open()) return false;
  std::string text = date;
  text += " -- ";
  text += line;
  text += '\n';
  log.write(text);
  if (keep_open ? log.flush() : log.close()) return true;
  // Reached after a failed flush too: closing the stream makes the next call open the file anew.
  log.close();
  return false;
}

std::string get_date() {
  return dos::local_date_stamp();
}

bool enhanced_logging_requested() {
  std::optional<std::string> value = dos::getenv("MRXDEBUG");
  // A search, not a comparison: "21" turns it on, "2" does not.
  return value && value->find('1') != std::string::npos;
}

}  // namespace talmail
