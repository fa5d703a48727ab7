/*
 * Starts the program with an empty argument list and checks the exit code and usage text.
 */
#include <gtest/gtest.h>

#include "support/captured_output.h"
#include "support/temp_tree.h"

using namespace testing_support;

TEST(Smoke, UsageWithoutArgument) {
  TempTree tree;
  RunResult run = run_talmail({}, tree.root(), {{"TALMAIL_DRIVE_C", tree.root()}});
  EXPECT_EQ(run.exit_code, 254);
  // Compared byte for byte, so the space before the final two newlines counts.
  EXPECT_EQ(run.out,
            "marlix: TALMAIL V1.41\nUsage: TALMAIL.EXE <CONFIGFILE>\n"
            "  e.g. TALMAIL.EXE c:\\waffle\\bin\\talmail.cfg \n\n");
}
