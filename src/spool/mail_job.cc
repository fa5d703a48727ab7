/*
 * Fills a MailJob in stages and returns at the first that cannot go on, so the fields of later
 * stages keep their defaults.
 */
#include "spool/mail_job.h"

#include "platform/ascii_case.h"
#include "platform/console.h"
#include "spool/data_file.h"

namespace talmail {

MailJob examine_job(std::string_view execute_file, DataFileIndex& data_files, bool body_only) {
  MailJob job;
  job.execute_file = std::string(execute_file);
  std::string datfile;
  job.kind = read_execute_file(execute_file, job.touser, datfile);
  if (job.kind == ExecuteKind::kUnreadable) job.error = dos::last_error();
  if (job.kind != ExecuteKind::kMail) return job;
  job.fragment = dos::upper_case(datfile);
  std::size_t match = find_data_file(datfile, data_files);
  // An index at or past size() means no match; data_file stays empty, which tells a waiting job
  // from an unreadable data file.
  if (match >= data_files.size()) return job;
  job.data_file = data_files.name(match);
  DataFileReading mail = read_data_file(job.data_file, body_only);
  job.data_readable = mail.readable;
  job.from = mail.from;
  job.length = mail.readable ? mail.length : 0;
  return job;
}

}  // namespace talmail
