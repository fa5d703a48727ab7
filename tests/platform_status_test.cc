/*
 * Checks how the outcome of a file operation is carried back to the caller: an error number
 * together with what was being done and to which path, joined into one line of text. The first
 * tests build such values by hand or from errno. The last one runs real operations on a scratch
 * drive and looks at what they return.
 */
#include "platform/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_ops.h"
#include "support/scratch_drive.h"

using namespace testing_support;

namespace {

TEST(PlatformStatus, OkByDefault) {
  dos::Status status;
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(status.error(), 0);
  EXPECT_EQ(status.text(), "ok");
}

// The reason is the system's text, exactly what the messages printed when
// they asked errno themselves.
TEST(PlatformStatus, FailureTellsWhatWhereAndWhy) {
  dos::Status status(ENOENT, "renaming", "C:\\MAILADM");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ENOENT);
  EXPECT_EQ(status.reason(), std::strerror(ENOENT));
  EXPECT_EQ(status.text(), "renaming C:\\MAILADM: " + std::string(std::strerror(ENOENT)));
}

TEST(PlatformStatus, FromErrnoIsNeverOk) {
  errno = 0;
  // With errno at 0 EIO is used instead, so a failed call cannot come back as ok.
  EXPECT_EQ(dos::Status::from_errno("syncing", "").error(), EIO);
  errno = EACCES;
  EXPECT_EQ(dos::Status::from_errno("syncing", "").error(), EACCES);
}

TEST(PlatformStatus, StatusOrHoldsOneOfBoth) {
  dos::StatusOr<std::string> value(std::string("42"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "42");
  dos::StatusOr<std::string> failed(dos::Status(EIO, "reading", "x"));
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.status().error(), EIO);
  EXPECT_EQ(failed.value_or("none"), "none");
}

class PlatformStatusOfCalls : public ScratchDriveTest {};

// The failure is made where the system call fails and comes back whole.
TEST_F(PlatformStatusOfCalls, FileOperationsReturnTheirFailure) {
  dos::Status renamed = dos::rename("c:\\missing.txt", "c:\\other.txt");
  EXPECT_EQ(renamed.error(), ENOENT);
  EXPECT_EQ(renamed.doing(), "renaming");
  // The path is the one the caller gave, not a host path.
  EXPECT_EQ(renamed.path(), "c:\\missing.txt");
  tree.mkdir("dir");
  EXPECT_EQ(dos::remove("c:\\dir").error(), EISDIR);
  EXPECT_EQ(dos::sync_directory("c:\\missing").error(), ENOENT);
  EXPECT_TRUE(dos::sync_directory("c:\\").ok());
}

}  // namespace
