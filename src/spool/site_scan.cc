/*
 * Turns the mail jobs of the current directory into log records in two passes. work_in_spooldir
 * first has list_execute_files add the execute files to x.ok, then reads x.ok back line by line;
 * process_job sorts out each line, and log_mail or log_ferr appends the record. One DataFileIndex
 * and one WorkLineTaker serve the whole site, so what they hold carries over from job to job.
 * Faults of the directory or the work list set failed_on_the_way for the run, logbroken ends the
 * reading, and sdb turns on the traces.
 */
#include "spool/site_scan.h"

#include <cerrno>
#include <string>

#include "common/line_scan.h"
#include "common/run_state.h"
#include "common/text.h"
#include "diag/errlog.h"
#include "maillog/record.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/find.h"
#include "platform/text_file.h"
#include "spool/data_file.h"
#include "spool/data_file_index.h"
#include "spool/execute_file.h"
#include "spool/work_list.h"

namespace talmail {
namespace {

// A site directory that cannot be searched would otherwise look empty, and its
// mail would go unlogged without a word.
void directory_unreadable(std::string_view site, int error) {
  dos::print("Sorry, could not read the directory of site >" + std::string(site) +
             "<: " + dos::error_text(error) + ".\n");
  write_errlog_value("WORK_IN_SPOOLDIR: Could not read the directory of site <", site, ">.");
  failed_on_the_way = true;
}

void work_list_unreadable(std::string_view site, int error) {
  dos::print("Sorry, could not read X.OK of site >" + std::string(site) +
             "<: " + dos::error_text(error) + ".\n");
  write_errlog_value("WORK_IN_SPOOLDIR: Could not read X.OK of site <", site, ">.");
  failed_on_the_way = true;
}

// False when the site's scan cannot go on.
bool list_execute_files(std::string_view site) {
  // The list lives only in this function, so it is gone before work_in_spooldir opens x.ok by
  // name.
  WorkList list;
  if (!list.known()) {
    work_list_unreadable(site, dos::last_error());
    return false;
  }
  dos::ffblk block;
  int done = dos::findfirst("*.x", block, 0);
  // ENOENT just means that no execute file is there. Another error is reported, but the function
  // still returns true, so names already in x.ok are worked on.
  if (done != 0 && dos::last_error() != ENOENT) directory_unreadable(site, dos::last_error());
  for (; done == 0; done = dos::findnext(block)) {
    if (list.xqtdone(block.ff_name)) continue;
    list.add_ok(block.ff_name);
    if (sdb) {
      dos::print(".X-File found: <" + caret(block.ff_name) + ">\n");
      write_errlog_value("WORK_IN_SPOOLDIR: .X-file found: <", block.ff_name, ">.",
                         ErrlogEntry::kTrace);
    }
  }
  return true;
}

std::string echo_line(std::string_view site, std::string_view touser, std::string_view from,
                      std::string_view size) {
  // `from` and `size` are printed as passed, so the caller adds the brackets: log_mail gives "Len:
  // >120<" for 120 bytes, while log_ferr gives "From: FERR, Len: 0".
  return "Site: >" + std::string(site) + "<, To: >" + caret(touser) +
         "<, From: " + std::string(from) + ", Len: " + std::string(size) + "\n";
}

void log_ferr(std::string_view site, const std::string& touser) {
  failed_on_the_way = true;
  // The console line follows only a record that was appended, so the screen does not show mail the
  // log lacks.
  if (append_record(ferr_record_line(get_date(), site, touser))) {
    dos::print(echo_line(site, touser, "FERR", "0"));
  }
}

// Logs the mail of one execute file whose data file is `name`.  A data file
// that could not be read to its end is one that could not be opened: its
// sender and length would be guesses.
void log_mail(std::string_view site, const std::string& touser, const std::string& name) {
  // Set before the data file is read, so a job that ends as a FERR record sets it too.
  doreorg = 1;
  DataFileReading mail = read_data_file(name, onlybody == 1);
  if (!mail.readable) return log_ferr(site, touser);
  if (append_record(record_line(get_date(), site, touser, mail.from, mail.length))) {
    dos::print(echo_line(site, touser, ">" + caret(mail.from) + "<",
                         ">" + std::to_string(mail.length) + "<"));
  }
}

// A path in the work list was not written by a scan: a job elsewhere is no
// job of this site, and the execute file it may name is taken by its own line.
void path_skipped(std::string_view site, const std::string& line) {
  dos::print("Sorry, X.OK of site >" + std::string(site) + "< names >" + caret(line) +
             "<, a path and no file of the site directory: skipped.\n");
  write_errlog_value(
      "WORK_IN_SPOOLDIR: X.OK of site " + std::string(site) + " names a path, skipped: <", line,
      ">.");
  failed_on_the_way = true;
}

void process_job(std::string_view site, const std::string& line, WorkLineTaker& lines,
                 DataFileIndex& data_files) {
  if (sdb) dos::print("Site: >" + std::string(site) + "<, X-File: >" + caret(line) + "<\n");
  // take() has to see each line before anything is read for it: a twin is dropped here without a
  // message, and a path is reported and skipped, so neither can lead to a second record.
  switch (lines.take(line)) {
    case WorkLine::kJob:
      break;
    case WorkLine::kTwin:
      return;
    case WorkLine::kPath:
      return path_skipped(site, line);
  }
  std::string touser;
  std::string datfile;
  if (mailtype(line, touser, datfile) == 0) {
    if (sdb) dos::print("Returnvalue 0 for Mail-Search.. -> e.g. News....\n");
    return;
  }
  if (sdb) dos::print("TOUSER: <" + caret(touser) + ">, DAT-FILE: <" + caret(datfile) + ">.\n");
  // The search is put off until a mail job needs it, and loaded() spares later jobs a repeat.
  // After a failed load the lookup still runs on whatever the index holds.
  if (!data_files.loaded() && !data_files.load()) directory_unreadable(site, dos::last_error());
  std::size_t match = find_data_file(datfile, data_files);
  if (sdb) {
    // `match` is also the number of files passed over: with a match at index 2, files 0 and 1 give
    // two trace lines and file 2 is logged.
    for (std::size_t i = 0; i < match; ++i)
      dos::print("NO MATCH: Searching next .D-File .....\n");
  }
  // Without a match the job gets no record and sets no failure flag; it is left waiting for its
  // data.
  if (match < data_files.size()) log_mail(site, touser, data_files.name(match));
}

}  // namespace

int work_in_spooldir(std::string_view site) {
  if (!list_execute_files(site)) return 0;
  dos::File xokf = dos::File::open("x.ok", "r");
  if (!xokf.is_open()) {
    // ENOENT is the ordinary case of a site with nothing listed and shows up only in the trace.
    // Other errors count as failures, though both return 0.
    if (dos::last_error() != ENOENT) {
      int error = dos::last_error();
      dos::print("Sorry, could not open X.OK of site >" + std::string(site) +
                 "<: " + dos::error_text(error) + ".\n");
      write_errlog_value("WORK_IN_SPOOLDIR: Could not open X.OK of site <", site, ">.");
      failed_on_the_way = true;
    } else if (sdb) {
      dos::print("Cannot open X.OK, maybe it was not created because of no data..\n");
      write_errlog("Cannot open X.OK, maybe it was not created because of no data.",
                   ErrlogEntry::kTrace);
    }
    return 0;
  }
  DataFileIndex data_files;
  WorkLineTaker lines;
  int64_t length = get_file_len(xokf);
  std::string line;
  // logbroken is tested first, so once the log fails no further line is read.
  while (!logbroken && scan_line(xokf, length, line))
    process_job(site, line, lines, data_files);
  // The loop ends the same way at the end of the list and on a failed read; read_error() tells
  // them apart.
  if (xokf.read_error() != 0) work_list_unreadable(site, xokf.read_error());
  if (xokf.close() && sdb) {
    dos::print("X-List-File closed for site <" + std::string(site) + "> !\n");
    write_errlog_value("WORK_IN_SPOOLDIR: X-List-File closed for site <", site, ">.",
                       ErrlogEntry::kTrace);
  }
  if (dos::remove("x.ok") && sdb) {
    dos::print("File X.OK removed for site <" + std::string(site) + "> !\n");
    write_errlog_value("WORK_IN_SPOOLDIR: File X.OK deleted for site <", site, ">.",
                       ErrlogEntry::kTrace);
  }
  return 1;
}

}  // namespace talmail
