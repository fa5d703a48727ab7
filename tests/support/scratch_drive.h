// A test whose current DOS directory is the root of a scratch drive C:, with
// the error log at C:\ERRLOG and the run state reset after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/run_state.h"
#include "diag/errlog.h"
#include "support/temp_tree.h"

namespace testing_support {

class ScratchDriveTest : public testing::Test {
 protected:
  void SetUp() override {
    talmail::set_errlogfile("C:\\ERRLOG");
    // Messages held from an earlier test in this process are not ours.
    std::filesystem::remove(tree.path("ERRLOG"));
  }
  void TearDown() override {
    talmail::sdb = 0;
    talmail::onlybody = 0;
    talmail::doreorg = 0;
    talmail::alias.clear();
    talmail::errlogfile.clear();
  }
  std::string errlog() const { return mask_dates(tree.read("ERRLOG")); }

  TempTree tree;
  DriveScope drives{tree.root(), tree.root()};
};

}  // namespace testing_support
