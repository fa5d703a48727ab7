// A test whose current DOS directory is the root of a scratch drive C:, with
// the error log at C:\ERRLOG, and the whole run state put back before and
// after it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "diag/errlog.h"
#include "support/temp_tree.h"

namespace testing_support {

class ScratchDriveTest : public testing::Test {
 protected:
  void SetUp() override { talmail::set_errlogfile("C:\\ERRLOG"); }
  std::string errlog() const { return mask_dates(tree.read("ERRLOG")); }

  TempTree tree;
  DriveScope drives{tree.root(), tree.root()};
};

}  // namespace testing_support
