#include "run/run_scan.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "common/run_state.h"
#include "common/text.h"
#include "diag/errlog.h"
#include "maillog/record.h"
#include "maillog/rewrite.h"
#include "platform/console.h"
#include "spool/spool_scan.h"

namespace talmail {
namespace {

std::string echo_line(std::string_view site, std::string_view touser, std::string_view from,
                      std::string_view size) {
  return "Site: >" + std::string(site) + "<, To: >" + caret(touser) +
         "<, From: " + std::string(from) + ", Len: " + std::string(size) + "\n";
}

// What enhanced logging shows of the execute file just read, and the
// report of one that could not be read.  True for a mail job.
bool report_execute_file(std::string_view filename, const ExecuteFileReading& job) {
  if (sdb) {
    for (const BangAddress& bang : job.bang_addresses) {
      dos::print("Adresse mit BANG gefunden <" + caret(bang.address) + ">.\n");
      dos::print("Domain: " + caret(bang.host) + ", User: " + caret(bang.user) + "\n");
    }
  }
  if (job.kind == ExecuteKind::kMail) return true;
  if (job.kind == ExecuteKind::kUnreadable) {
    dos::print("Coud not open >" + caret(filename) + "<\n");
    write_errlog_value("MAILTYPE: Could not open file <", filename, "> for reading.");
    failed_on_the_way = true;
  }
  return false;
}

// The job is noted before its record is appended: a run killed between
// the two leaves a note that the log does not reach beyond, a job not
// logged.  A job that cannot be noted is not logged either: the next run
// counts it.
bool noted(const JobNoter& note_job, std::string_view site, std::string_view name,
           const ExecuteFileReading& job) {
  if (note_job({std::string(site), std::string(name), job.stamp})) return true;
  dos::print("Sorry, could not note job >" + caret(name) + "< of site >" + std::string(site) +
             "< in >" + std::string(kLockName) + "<: " + dos::error_text(dos::last_error()) +
             ", it is counted by the next run.\n");
  write_errlog_value("WORK_IN_SPOOLDIR: Cannot note job <", name, "> in the lock file.");
  failed_on_the_way = true;
  return false;
}

class RunScanSink : public ScanSink {
 public:
  explicit RunScanSink(const JobNoter& note_job) : note_job_(note_job) {}

  bool stopped() const override { return logbroken; }

  void site_list_not_opened(std::string_view boxfile, int) override {
    dos::print("Cound not open sitefile <" + std::string(boxfile) + ">.\n");
    write_errlog_value("WORK: Cannot open sitefile <", boxfile, "> for reading.");
    failed_on_the_way = true;
  }

  void site_list_unreadable(std::string_view boxfile, int error) override {
    dos::print("Sorry, could not read sitefile <" + std::string(boxfile) +
               ">: " + dos::error_text(error) + ", the sites after it are not scanned.\n");
    write_errlog_value("WORK: Cannot read sitefile <", boxfile, ">.");
    failed_on_the_way = true;
  }

  void site_not_entered(std::string_view site, int64_t, int error) override {
    dos::print("Could not change to directory: >" + std::string(site) + "<\n");
    write_errlog_value("WORK: Could not change directory to <", site, ">.");
    dos::perror("chdir()", error);
    failed_on_the_way = true;
  }

  void site_entered(std::string_view site, int64_t) override {
    if (!sdb) return;
    dos::print("Changing to spool directory: <" + std::string(site) + ">\n");
    write_errlog_value("WORK: Changing to spool directory <", site, ">.", ErrlogEntry::kTrace);
  }

  void spool_lost(int) override {
    dos::print("Could not return to spool directory...\n");
    dos::print("Fatal error....\n");
    write_errlog("WORK: Fatal error: cannot change back to main spool.");
  }

  // A site directory that cannot be searched would otherwise look empty, and
  // its mail would go unlogged without a word.
  void directory_unreadable(std::string_view site, int error) override {
    dos::print("Sorry, could not read the directory of site >" + std::string(site) +
               "<: " + dos::error_text(error) + ".\n");
    write_errlog_value("WORK_IN_SPOOLDIR: Could not read the directory of site <", site, ">.");
    failed_on_the_way = true;
  }

  void work_list_unreadable(std::string_view site, int error) override {
    dos::print("Sorry, could not read X.OK of site >" + std::string(site) +
               "<: " + dos::error_text(error) + ".\n");
    write_errlog_value("WORK_IN_SPOOLDIR: Could not read X.OK of site <", site, ">.");
    failed_on_the_way = true;
  }

  // The name is traced whether or not the list could take it: its failure
  // has been reported by the list.
  void execute_file_listed(std::string_view, std::string_view name, Listing) override {
    if (!sdb) return;
    dos::print(".X-File found: <" + caret(name) + ">\n");
    write_errlog_value("WORK_IN_SPOOLDIR: .X-file found: <", name, ">.", ErrlogEntry::kTrace);
  }

  void work_list_not_opened(std::string_view site, int error) override {
    if (error != ENOENT) {
      dos::print("Sorry, could not open X.OK of site >" + std::string(site) +
                 "<: " + dos::error_text(error) + ".\n");
      write_errlog_value("WORK_IN_SPOOLDIR: Could not open X.OK of site <", site, ">.");
      failed_on_the_way = true;
    } else if (sdb) {
      dos::print("Cannot open X.OK, maybe it was not created because of no data..\n");
      write_errlog("Cannot open X.OK, maybe it was not created because of no data.",
                   ErrlogEntry::kTrace);
    }
  }

  void work_line(std::string_view site, std::string_view line) override {
    if (sdb) dos::print("Site: >" + std::string(site) + "<, X-File: >" + caret(line) + "<\n");
  }

  // A path in the work list was not written by a scan: a job elsewhere is no
  // job of this site, and the execute file it may name is taken by its own
  // line.
  void path_line(std::string_view site, std::string_view line) override {
    dos::print("Sorry, X.OK of site >" + std::string(site) + "< names >" + caret(line) +
               "<, a path and no file of the site directory: skipped.\n");
    write_errlog_value(
        "WORK_IN_SPOOLDIR: X.OK of site " + std::string(site) + " names a path, skipped: <", line,
        ">.");
    failed_on_the_way = true;
  }

  void execute_file_read(std::string_view, std::string_view name,
                         const ExecuteFileReading& job) override {
    if (!report_execute_file(name, job)) {
      if (sdb) dos::print("Returnvalue 0 for Mail-Search.. -> e.g. News....\n");
      return;
    }
    if (sdb) {
      dos::print("TOUSER: <" + caret(job.touser) + ">, DAT-FILE: <" + caret(job.datfile) + ">.\n");
    }
  }

  void data_file_sought(std::string_view, const DataFileSearch& search) override {
    if (!sdb) return;
    for (std::size_t i = 0; i < search.passed_over; ++i)
      dos::print("NO MATCH: Searching next .D-File .....\n");
  }

  void mail_waiting(std::string_view, std::string_view, const ExecuteFileReading&) override {}

  void data_file_found(std::string_view) override { doreorg = 1; }

  // A data file that could not be read to its end is one that could not be
  // opened: its sender and length would be guesses.
  void mail_read(std::string_view site, std::string_view name, const ExecuteFileReading& job,
                 const std::string&, const DataFileReading& mail) override {
    if (note_job_ && !noted(note_job_, site, name, job)) return;
    if (!mail.readable) return log_ferr(site, job.touser);
    if (append_record(record_line(get_date(), site, job.touser, mail.from, mail.length))) {
      dos::print(echo_line(site, job.touser, ">" + caret(mail.from) + "<",
                           ">" + std::to_string(mail.length) + "<"));
    }
  }

  void work_list_closed(std::string_view site) override {
    if (!sdb) return;
    dos::print("X-List-File closed for site <" + std::string(site) + "> !\n");
    write_errlog_value("WORK_IN_SPOOLDIR: X-List-File closed for site <", site, ">.",
                       ErrlogEntry::kTrace);
  }

  void work_list_removed(std::string_view site) override {
    if (!sdb) return;
    dos::print("File X.OK removed for site <" + std::string(site) + "> !\n");
    write_errlog_value("WORK_IN_SPOOLDIR: File X.OK deleted for site <", site, ">.",
                       ErrlogEntry::kTrace);
  }

 private:
  const JobNoter& note_job_;

  static void log_ferr(std::string_view site, const std::string& touser) {
    failed_on_the_way = true;
    if (append_record(ferr_record_line(get_date(), site, touser))) {
      dos::print(echo_line(site, touser, "FERR", "0"));
    }
  }
};

}  // namespace

void work(std::string_view boxfile, LayoutKind layout, JobNotes* notes, const JobNoter& note_job) {
  std::unique_ptr<SpoolLayout> reader =
      make_spool_layout(layout, ReadOptions{alias, onlybody == 1});
  std::unique_ptr<WorkLists> work_lists = run_work_lists(layout);
  bool noting = layout == LayoutKind::kTaylor;
  JobNoter none;
  RunScanSink sink(noting ? note_job : none);
  if (!SpoolScan(*reader, *work_lists, sink, noting ? notes : nullptr).work(boxfile)) dos::exit(-1);
}

int mailtype(std::string_view filename, std::string& touser, std::string& datfile) {
  ExecuteFileReading job = read_execute_file(filename, alias);
  bool mail = report_execute_file(filename, job);
  if (job.kind == ExecuteKind::kUnreadable) {
    touser = "FILEERROR!";
    return 0;
  }
  touser = job.touser;
  datfile = job.datfile;
  return mail ? 1 : 0;
}

}  // namespace talmail
