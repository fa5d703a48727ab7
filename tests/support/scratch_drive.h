// A test whose current DOS directory is the root of a scratch drive C:, with
// the error log at C:\ERRLOG, and a fresh run of the spool scan of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "diag/reporter.h"
#include "support/scan_run.h"
#include "support/temp_tree.h"

namespace testing_support {

class ScratchDriveTest : public testing::Test {
 protected:
  void SetUp() override { reporter.set_errlogfile("C:\\ERRLOG"); }
  std::string errlog() const { return mask_dates(tree.read("ERRLOG")); }

  TempTree tree;
  DriveScope drives{tree.root(), tree.root()};
  ScanRun run;
  talmail::Reporter& reporter = run.reporter;
};

}  // namespace testing_support
