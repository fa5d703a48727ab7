/*
 * Spells records with the marks that record_parts() searches for, and appends them until a first
 * write fails.
 */
#include "maillog/record.h"

#include "maillog/log_line.h"

namespace talmail {

std::string record_line(std::string_view date, std::string_view site, std::string_view touser,
                        std::string_view from, int64_t size) {
  std::string line(date);
  line += kSiteMark;
  line += site;
  line += kToMark;
  // Must hold no comma: the reader would take "a,b" as user "a".
  line += touser;
  line += kFromMark;
  line += from;
  line += kLenMark;
  line += std::to_string(size);
  line += '\n';
  return line;
}

std::string ferr_record_line(std::string_view date, std::string_view site,
                             std::string_view touser) {
  // Length 0 still gives a local user a Total line in the summary.
  return record_line(date, site, touser, "FERR", 0);
}

bool append_record(MailLog& log, Reporter& reporter, const std::string& line) {
  // After one failure, later calls end here, so the message appears once per log.
  if (log.broken) return false;
  // The message names no reason: its text is the one sysops know.
  if (log.stream.append_entry(line).ok()) return true;
  log.broken = true;
  reporter.report("Sorry, could not write to output logfile >" + log.path + "<.\n\n",
                  "ERROR: Cannot write to output logfile....");
  return false;
}

}  // namespace talmail
