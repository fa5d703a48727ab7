// The run's part of the spool scan: every job the scan finds becomes its
// record in the mail log, its console line, its error-log entry and, with
// enhanced logging, its traces, each in the order the scan finds it.  The
// run alone writes: its work lists are the "x.ok" files on disk in the
// board's layout, and live in memory in a spool of a Unix UUCP.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "counted/job_database.h"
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
  // In a layout whose work lists live in memory, the jobs that runs have
  // counted; none otherwise.
  JobDatabase* counted = nullptr;
};

// Runs in the spool directory and returns there.  False when it could not
// get back to it (told already): the run must end at once.  With counted
// jobs, those are not taken, and the others are noted as their records are
// stored.
bool work(std::string_view boxfile, const RunScanContext& run);

// What the run says of a name its work list could not take.
void report_not_listed(Reporter& reporter);

// The traces of the data-file readers, which enhanced logging shows where
// each reader stopped.
void trace_sender(Reporter& reporter, SenderStop stop, std::string_view from);
void trace_body_len(Reporter& reporter, const BodyLength& body);

}  // namespace talmail
