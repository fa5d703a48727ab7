// What a run hands its part of the spool scan, owned here for one test or
// one fuzz input: a reporter, a mail log, the local names and the flags.
#pragma once

#include <string>

#include "diag/reporter.h"
#include "maillog/record.h"
#include "run/run_scan.h"

namespace testing_support {

struct ScanRun {
  talmail::Reporter reporter;
  talmail::MailLog mail_log;
  std::string local_names;
  bool body_only = false;
  bool mail_found = false;

  // Views the members: valid while this lives.
  talmail::RunScanContext context() {
    return {reporter, mail_log, local_names, body_only, mail_found};
  }
};

}  // namespace testing_support
