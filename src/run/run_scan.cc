#include "run/run_scan.h"

#include <memory>
#include <optional>
#include <utility>

#include "board/file_names.h"
#include "common/text.h"
#include "diag/errlog.h"
#include "platform/console.h"
#include "run/counted_batch.h"
#include "spool/spool_scan.h"

namespace talmail {
namespace {

// Made once for each record: in one string, without a temporary per part.
std::string echo_line(std::string_view site, std::string_view touser, std::string_view from,
                      std::string_view size) {
  std::string line = "Site: >";
  line += site;
  line += "<, To: >";
  line += caret(touser);
  line += "<, From: ";
  line += from;
  line += ", Len: ";
  line += size;
  line += '\n';
  return line;
}

// What enhanced logging shows of the execute file just read, and the
// report of one that could not be read.  True for a mail job.
bool report_execute_file(std::string_view filename, const ExecuteFileReading& job,
                         Reporter& reporter) {
  // Traced before the kind is looked at, so addresses found in a job that is no mail show up too.
  for (const BangAddress& bang : job.bang_addresses) {
    reporter.trace("Adresse mit BANG gefunden <" + caret(bang.address) + ">.\n");
    reporter.trace("Domain: " + caret(bang.host) + ", User: " + caret(bang.user) + "\n");
  }
  if (job.kind == ExecuteKind::kMail) return true;
  // Of the kinds that are no mail, this one alone is a failure; the others return false without a
  // report.
  if (job.kind == ExecuteKind::kUnreadable) {
    reporter.fail("Coud not open >" + caret(filename) + "<\n",
                  {"MAILTYPE: Could not open file <", filename, "> for reading."});
  }
  return false;
}

// Traced as the readers stopped, before the mail is logged.
void trace_data_file(Reporter& reporter, const DataFileReading& mail) {
  // A file that was not opened has no sender stop to tell of. The body length is optional as well
  // and is read only when present.
  if (!mail.opened) return;
  trace_sender(reporter, mail.sender_stop, mail.from);
  if (mail.body) trace_body_len(reporter, *mail.body);
}

// In a layout whose spool holds the mail until it is delivered, a mail that
// cannot be read is left waiting, never counted as nothing: delivery would
// take its bytes past the count for good.  Elsewhere it is a FERR record.
void report_unreadable_mail(std::string_view site, std::string_view name,
                            const std::string& data_file, const DataFileReading& mail,
                            Reporter& reporter) {
  std::string reason = !mail.error.ok() ? ": " + mail.error.reason() : "";
  reporter.fail("Sorry, could not read data file >" + caret(data_file) + "< of job >" +
                    caret(name) + "< of site >" + std::string(site) + "<" + reason +
                    ", the mail waits and is not counted.\n",
                {"WORK_IN_SPOOLDIR: Cannot read data file <", data_file, ">, the mail waits."});
}

// Its mail goes nowhere, and uuxqt reports that to its sender.
void report_no_recipient(std::string_view site, std::string_view name, Reporter& reporter) {
  reporter.report("Note: job >" + caret(name) + "< of site >" + std::string(site) +
                      "< names no recipient after rmail: nothing to count.\n",
                  {"WORK_IN_SPOOLDIR: Job <", name, "> names no recipient."});
}

void report_unstamped(std::string_view site, std::string_view name, Reporter& reporter) {
  reporter.fail("Sorry, could not look at job >" + caret(name) + "< of site >" + std::string(site) +
                    "< once read, it is counted by a later run.\n",
                {"WORK_IN_SPOOLDIR: Cannot look at job <", name, "> once read."});
}

class RunScanSink : public ScanSink {
 public:
  RunScanSink(const RunScanContext& run, const SpoolLayout& layout)
      : run_(run), reporter_(run.reporter), unreadable_waits_(layout.unreadable_mail_waits()) {
    if (run.counted != nullptr) batch_.emplace(*run.counted, run.mail_log, run.reporter);
  }

  bool stopped() const override { return run_.mail_log.broken || (batch_ && batch_->failed()); }

  void site_list_not_opened(std::string_view boxfile, const dos::Status&) override {
    reporter_.fail("Cound not open sitefile <" + std::string(boxfile) + ">.\n",
                   {"WORK: Cannot open sitefile <", boxfile, "> for reading."});
  }

  void site_list_unreadable(std::string_view boxfile, const dos::Status& error) override {
    reporter_.fail("Sorry, could not read sitefile <" + std::string(boxfile) +
                       ">: " + error.reason() + ", the sites after it are not scanned.\n",
                   {"WORK: Cannot read sitefile <", boxfile, ">."});
  }

  void site_not_entered(std::string_view site, int64_t, const dos::Status& error) override {
    reporter_.fail("Could not change to directory: >" + std::string(site) + "<\n",
                   {"WORK: Could not change directory to <", site, ">."});
    dos::perror("chdir()", error.error());
  }

  // Taylor UUCP makes a system's directory at its first call.
  void site_absent(std::string_view site, int64_t) override {
    reporter_.say("Note: system >" + std::string(site) +
                  "< has no directory in the spool yet (none before its first call): nothing to "
                  "count.\n");
  }

  void systems_unreadable(const dos::Status& error) override {
    reporter_.fail("Sorry, could not list the systems of the spool directory: " + error.reason() +
                       ", the systems of \"*\" are not scanned.\n",
                   "WORK: Cannot list the systems of the spool directory.");
  }

  // Its mail is delivered uncounted: only the run's own message can tell.
  void system_not_listed(std::string_view system, int64_t jobs) override {
    reporter_.report("Sorry, system >" + std::string(system) + "< of the spool holds " +
                         std::to_string(jobs) +
                         " execute files but is not in the site list: none of them is counted, "
                         "add it to the site list (or write * there) !\n",
                     {"WORK: System <", system, "> is not in the site list."});
  }

  void site_entered(std::string_view site, int64_t) override {
    reporter_.trace("Changing to spool directory: <" + std::string(site) + ">\n",
                    {"WORK: Changing to spool directory <", site, ">."});
  }

  void spool_lost(const dos::Status&) override {
    reporter_.report("Could not return to spool directory...\nFatal error....\n",
                     "WORK: Fatal error: cannot change back to main spool.");
  }

  // A site directory that cannot be searched would otherwise look empty, and
  // its mail would go unlogged without a word.
  void directory_unreadable(std::string_view site, const dos::Status& error) override {
    reporter_.fail("Sorry, could not read the directory of site >" + std::string(site) +
                       "<: " + error.reason() + ".\n",
                   {"WORK_IN_SPOOLDIR: Could not read the directory of site <", site, ">."});
  }

  void work_list_unreadable(std::string_view site, const dos::Status& error) override {
    reporter_.fail(
        "Sorry, could not read X.OK of site >" + std::string(site) + "<: " + error.reason() + ".\n",
        {"WORK_IN_SPOOLDIR: Could not read X.OK of site <", site, ">."});
  }

  // The name is traced whether or not the list could take it.
  void execute_file_listed(std::string_view, std::string_view name, Listing listing) override {
    if (listing == Listing::kNotListed) report_not_listed(reporter_);
    // The traces of each job are made only where they are shown.
    if (!reporter_.enhanced_logging()) return;
    reporter_.trace(".X-File found: <" + caret(name) + ">\n",
                    {"WORK_IN_SPOOLDIR: .X-file found: <", name, ">."});
  }

  void work_list_not_opened(std::string_view site, const dos::Status& error) override {
    if (error.error() != ENOENT) {
      reporter_.fail("Sorry, could not open X.OK of site >" + std::string(site) +
                         "<: " + error.reason() + ".\n",
                     {"WORK_IN_SPOOLDIR: Could not open X.OK of site <", site, ">."});
    } else {
      reporter_.trace("Cannot open X.OK, maybe it was not created because of no data..\n",
                      "Cannot open X.OK, maybe it was not created because of no data.");
    }
  }

  void work_line(std::string_view site, std::string_view line) override {
    if (!reporter_.enhanced_logging()) return;
    reporter_.trace("Site: >" + std::string(site) + "<, X-File: >" + caret(line) + "<\n");
  }

  // A path in the work list was not written by a scan: a job elsewhere is no
  // job of this site, and the execute file it may name is taken by its own
  // line.
  void path_line(std::string_view site, std::string_view line) override {
    reporter_.fail(
        "Sorry, X.OK of site >" + std::string(site) + "< names >" + caret(line) +
            "<, a path and no file of the site directory: skipped.\n",
        {"WORK_IN_SPOOLDIR: X.OK of site " + std::string(site) + " names a path, skipped: <", line,
         ">."});
  }

  void execute_file_read(std::string_view, std::string_view name,
                         const ExecuteFileReading& job) override {
    if (!report_execute_file(name, job, reporter_)) {
      reporter_.trace("Returnvalue 0 for Mail-Search.. -> e.g. News....\n");
      return;
    }
    if (!reporter_.enhanced_logging()) return;
    reporter_.trace("TOUSER: <" + caret(job.touser) + ">, DAT-FILE: <" + caret(job.datfile) +
                    ">.\n");
  }

  // One trace line for each data file passed over: only enhanced logging
  // shows them, and without it a job whose data file sorts behind all the
  // others must cost no more than one that comes first.
  void data_file_sought(std::string_view, const DataFileSearch& search) override {
    if (!reporter_.enhanced_logging()) return;
    for (std::size_t i = 0; i < search.passed_over; ++i)
      reporter_.trace("NO MATCH: Searching next .D-File .....\n");
  }

  // Nothing is done for a waiting mail here; records come from mail_read() alone.
  void mail_waiting(std::string_view, std::string_view, const ExecuteFileReading&) override {}

  // The context is const, but this member refers to the run's own doreorg_, so the value outlasts
  // the scan. It does not wait for the mail to be readable: a FERR record also leads to a rewrite.
  void data_file_found(std::string_view) override { run_.mail_found = true; }

  // A data file that could not be read to its end is one that could not be
  // opened: its sender and length would be guesses.
  void mail_read(std::string_view site, std::string_view name, const ExecuteFileReading& job,
                 const std::string& data_file, const DataFileReading& mail) override {
    trace_data_file(reporter_, mail);
    if (!mail.readable && unreadable_waits_) {
      return report_unreadable_mail(site, name, data_file, mail, reporter_);
    }
    if (batch_) return count_mail(site, name, job, mail);
    std::string record = record_line(get_date(), site, job.touser, mail.from, mail.length);
    if (!mail.readable) return log_ferr(site, job.touser);
    if (append_record(run_.mail_log, reporter_, record)) say_logged(site, job.touser, mail);
  }

  void work_list_closed(std::string_view site) override {
    reporter_.trace("X-List-File closed for site <" + std::string(site) + "> !\n",
                    {"WORK_IN_SPOOLDIR: X-List-File closed for site <", site, ">."});
  }

  void work_list_removed(std::string_view site) override {
    reporter_.trace("File X.OK removed for site <" + std::string(site) + "> !\n",
                    {"WORK_IN_SPOOLDIR: File X.OK deleted for site <", site, ">."});
  }

  void counted_jobs_unreadable(std::string_view site, const dos::Status& failed) override {
    reporter_.fail("Sorry, could not tell which jobs of site >" + std::string(site) +
                       "< earlier runs counted: " + failed.reason() +
                       ", none of them is counted now.\n",
                   {"WORK_IN_SPOOLDIR: Cannot tell the counted jobs of site <", site, ">."});
  }

  void site_scanned(std::string_view) override {
    if (batch_) store_batch();
  }

 private:
  // A record for each recipient, each of the whole mail's length: a mail to
  // two local users costs each of them the mail.  The mail was read.
  void count_mail(std::string_view site, std::string_view name, const ExecuteFileReading& job,
                  const DataFileReading& mail) {
    if (!job.stamp) return report_unstamped(site, name, reporter_);
    if (job.recipients.empty()) return report_no_recipient(site, name, reporter_);
    std::string date = get_date();
    std::vector<CountedBatch::Record> records;
    for (const std::string& to : job.recipients) {
      records.push_back({record_line(date, site, to, mail.from, mail.length),
                         {std::string(site), to, mail.from, mail.length}});
    }
    batch_->add(name, *job.stamp, std::move(records));
    if (batch_->full()) store_batch();
  }

  void say_logged(std::string_view site, const std::string& touser, const DataFileReading& mail) {
    say_logged(site, touser, mail.from, mail.length);
  }
  void say_logged(std::string_view site, std::string_view touser, std::string_view from,
                  int64_t length) {
    reporter_.say(
        echo_line(site, touser, ">" + caret(from) + "<", ">" + std::to_string(length) + "<"));
  }

  void store_batch() {
    for (const CountedBatch::Mail& stored : batch_->store())
      say_logged(stored.site, stored.touser, stored.from, stored.length);
  }

  void log_ferr(std::string_view site, const std::string& touser) {
    // Marked first, so the run counts as failed whether or not the FERR record can be written.
    reporter_.mark_failed();
    if (append_record(run_.mail_log, reporter_, ferr_record_line(get_date(), site, touser))) {
      reporter_.say(echo_line(site, touser, "FERR", "0"));
    }
  }

  const RunScanContext& run_;
  Reporter& reporter_;
  bool unreadable_waits_;  // a mail that cannot be read waits, where it is no FERR record
  std::optional<CountedBatch> batch_;
};

}  // namespace

bool work(std::string_view boxfile, const RunScanContext& run) {
  const SpoolLayout& layout = spool_layout(run.layout);
  ReadOptions options{std::string(run.local_names), run.body_only};
  std::unique_ptr<WorkLists> work_lists = layout.run_work_lists();
  RunScanSink sink(run, layout);
  return SpoolScan(layout, options, *work_lists, sink, run.counted).work(boxfile);
}

void report_not_listed(Reporter& reporter) {
  reporter.fail("Could not open X.OK for writing !\n", "ERROR: Cannot open X.OK for writing.... !");
}

// The stop decides only the first message, and kLimit has none; the sender line below follows in
// every case.
void trace_sender(Reporter& reporter, SenderStop stop, std::string_view from) {
  switch (stop) {
    case SenderStop::kEmptyLine:
      reporter.trace("End of header found !\n", "GET_SENDER: End of header found.");
      break;
    case SenderStop::kFromLine:
      reporter.trace("From:-Line found, exit search loop....\n",
                     "GET_SENDER: From:-line found, exit search loop.");
      break;
    case SenderStop::kLimit:
      break;
  }
  // Of the error log alone.
  if (reporter.enhanced_logging())
    reporter.log({"GET_SENDER: Mail is from: <", from, ">."}, ErrlogEntry::kTrace);
}

// A header without an end gets no message of its own, but the length is logged all the same.
void trace_body_len(Reporter& reporter, const BodyLength& body) {
  if (body.header_ended) {
    reporter.trace("GET_BODY_LEN: end oh mailheader found....\n",
                   "GET_BODY_LEN: end of mailheader found");
  }
  if (reporter.enhanced_logging()) {
    // The string made from the length lives until log() has returned, so it can be passed as a
    // part without a variable. A length of 1234 gives "GET_BODY_LEN: Length: <1234>".
    reporter.log({"GET_BODY_LEN: Length: <", std::to_string(body.length), ">"},
                 ErrlogEntry::kTrace);
  }
}

}  // namespace talmail
