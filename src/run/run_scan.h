// The run's part of the spool scan: every job the scan finds becomes its
// record in the mail log, its console line, its error-log entry and, with
// enhanced logging, its traces, each in the order the scan finds it.  The
// run alone writes: its work lists are the "x.ok" files on disk in the
// board's layout, and live in memory in a spool of a Unix UUCP.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "diag/reporter.h"
#include "maillog/record.h"
#include "spool/data_file.h"
#include "spool/layout_setting.h"
#include "spool/work_list.h"

namespace talmail {

// What the scan takes of the run that owns it; every member outlives the
// scan.
struct RunScanContext {
  Reporter& reporter;
  MailLog& mail_log;             // open for appending; once broken, the scan ends
  std::string_view local_names;  // the node name, a blank and the alias list
  bool body_only = false;        // a mail is measured by its body alone
  bool& mail_found;              // set when a mail's data file is found: the log gets rewritten
  LayoutKind layout = LayoutKind::kBoard;  // how the spool is laid out
};

// Notes the job `name` of `site` before its record is appended (see
// below); false when the note could not be stored.
using JobNoter = std::function<bool(std::string_view site, std::string_view name)>;

// Runs in the spool directory and returns there.  False when it could not
// get back to it (told already): the run must end at once.  The jobs
// `left_out` are not taken, and in a layout of work lists in memory each
// job is noted with `note_job` before its record.
bool work(std::string_view boxfile, const RunScanContext& run, SiteJobs left_out = {},
          const JobNoter& note_job = {});

// A run whose work lists live in memory leaves none behind when it is
// killed during its walk, and the next run would find the jobs that it
// logged still in the spool and count them again.  So in that layout each
// job is noted in the lock file's walk note before its record is appended,
// the note synced: "job", the log's length before the record, the site and
// the execute file, one line each.  A noted job was logged when the log
// reaches beyond that length, once a torn record has been cut off.
constexpr std::string_view kJobNote = "job ";

// The note line of a job whose record is appended to a log of
// `log_length` bytes.
std::string job_note_line(int64_t log_length, std::string_view site, std::string_view name);

// The jobs that the interrupted walk of the note `note` logged into a log
// now `log_length` bytes long; `lines` receives their lines, which this
// walk's note carries on, so that a walk killed in its turn leaves them to
// the next run too.
SiteJobs jobs_logged_before(std::string_view note, int64_t log_length, std::string& lines);

// The execute-file reader as the run reports it, with the run's local
// names: true for a mail job.  A file that could not be opened or read is
// reported, and its `touser` is then "FILEERROR!".
bool mailtype(std::string_view filename, std::string& touser, std::string& datfile,
              std::string_view local_names, Reporter& reporter);

// What the run says of a name its work list could not take.
void report_not_listed(Reporter& reporter);

// The traces of the data-file readers, which enhanced logging shows where
// each reader stopped.
void trace_sender(Reporter& reporter, SenderStop stop, std::string_view from);
void trace_body_len(Reporter& reporter, const BodyLength& body);

}  // namespace talmail
