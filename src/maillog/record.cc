#include "maillog/record.h"

#include "common/run_state.h"
#include "diag/errlog.h"
#include "platform/console.h"

namespace talmail {

std::string record_line(std::string_view date, std::string_view site, std::string_view touser,
                        std::string_view from, int64_t size) {
  std::string line(date);
  line += " Site: ";
  line += site;
  line += ", To: ";
  line += touser;
  line += ", From: ";
  line += from;
  line += ", Len: ";
  line += std::to_string(size);
  line += '\n';
  return line;
}

std::string ferr_record_line(std::string_view date, std::string_view site,
                             std::string_view touser) {
  return record_line(date, site, touser, "FERR", 0);
}

bool append_record(const std::string& line) {
  if (logbroken) return false;
  if (counth.append_entry(line)) return true;
  logbroken = true;
  dos::print("Sorry, could not write to output logfile >" + counth_path + "<.\n\n");
  write_errlog("ERROR: Cannot write to output logfile....");
  return false;
}

}  // namespace talmail
