// The lock file beside the mail log: the mode it is made with, who holds it
// as /proc/locks tells, and a note read only up to its limit.
#include "platform/lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/lock_holders.h"
#include "support/lock_holder.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

class PlatformLock : public testing::Test {
 protected:
  // The umask that most boards run with, whatever the test's own is.
  PlatformLock() : old_umask_(::umask(022)) {}
  ~PlatformLock() override { ::umask(old_umask_); }

  std::string host(const std::string& name) const { return tree.path(name); }

  TempTree tree;
  DriveScope drives{tree.root(), tree.root()};

 private:
  mode_t old_umask_;
};

unsigned permissions_of(const std::string& host_path) {
  struct stat info {};
  EXPECT_EQ(::stat(host_path.c_str(), &info), 0) << host_path;
  return info.st_mode & 07777;
}

// Only the owner and the group may open it: whoever can open it can hold
// it, and keep every run out.
TEST_F(PlatformLock, LockFileIsMadeForOwnerAndGroupOnly) {
  dos::FileLock lock;
  ASSERT_EQ(lock.acquire("c:\\talmail.lck", 0), dos::LockResult::kLocked);
  EXPECT_TRUE(lock.created());
  EXPECT_EQ(permissions_of(host("talmail.lck")), 0640u);
  EXPECT_EQ(dos::kStateFileMode, 0640u);
}

// A lock file made beside a log of another group takes the log's group, so
// that the board's group may read it as it reads the log.
TEST_F(PlatformLock, LockFileTakesTheGroupOfTheLog) {
  constexpr gid_t kOtherGroup = 65534;
  tree.write("mailadm", "");
  if (::chown(host("mailadm").c_str(), static_cast<uid_t>(-1), kOtherGroup) != 0) {
    GTEST_SKIP() << "this user cannot give a file another group";
  }
  dos::FileLock lock;
  ASSERT_EQ(lock.acquire("c:\\talmail.lck", 0), dos::LockResult::kLocked);
  EXPECT_TRUE(lock.take_group_of("c:\\mailadm").ok());
  struct stat info {};
  ASSERT_EQ(::stat(host("talmail.lck").c_str(), &info), 0);
  EXPECT_EQ(info.st_gid, kOtherGroup);
  // A log not made yet leaves the group as it is.
  EXPECT_TRUE(lock.take_group_of("c:\\nolog").ok());
}

struct HolderCase {
  const char* what;
  int operation;
  dos::LockResult run_finds;  // what a run that does not wait gets
};

const HolderCase kHolderCases[] = {
    {"a reader", LOCK_SH, dos::LockResult::kReadersOnly},
    {"a run", LOCK_EX, dos::LockResult::kBusy},
};

// Another process holds the lock file: /proc/locks names it, and a run
// that gives up keeps its name for the message.
TEST_F(PlatformLock, HoldersAreTheProcessesThatHoldTheFile) {
  tree.write("talmail.lck", "");
  for (const HolderCase& c : kHolderCases) {
    SCOPED_TRACE(c.what);
    LockHoldingChild child(host("talmail.lck"), c.operation);
    ASSERT_TRUE(child.holding());
    dos::UniqueFd fd(::open(host("talmail.lck").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    std::optional<std::vector<dos::LockHolder>> holders = dos::lock_holders(fd.get());
    if (!holders) GTEST_SKIP() << "/proc/locks cannot be read here";
    ASSERT_EQ(holders->size(), 1u);
    EXPECT_EQ(holders->front().pid, child.pid());
    EXPECT_EQ(holders->front().command, LockHoldingChild::kCommand);
    EXPECT_EQ(dos::holders_text(*holders), child.named());

    dos::FileLock run;
    EXPECT_EQ(run.acquire("c:\\talmail.lck", 0), c.run_finds);
    ASSERT_TRUE(run.holders().has_value());
    EXPECT_EQ(dos::holders_text(*run.holders()), child.named());
  }
}

// Beside a lock of its own, the check sees who else holds the file, and
// nobody once that one has gone; its own lock is never among them.
TEST_F(PlatformLock, OtherHoldersLeaveThisProcessOut) {
  tree.write("talmail.lck", "");
  dos::FileLock probe;
  ASSERT_EQ(probe.acquire_shared("c:\\talmail.lck", 0), dos::LockResult::kLocked);
  LockHoldingChild reader(host("talmail.lck"), LOCK_SH);
  ASSERT_TRUE(reader.holding());
  std::optional<std::vector<dos::LockHolder>> beside = probe.other_holders(0);
  if (!beside) GTEST_SKIP() << "/proc/locks cannot be read here";
  EXPECT_EQ(dos::holders_text(*beside), reader.named());
  reader.end();
  std::optional<std::vector<dos::LockHolder>> after = probe.other_holders(0);
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->empty());
}

TEST(PlatformLockHolders, TextNamesEachHolder) {
  struct TextCase {
    std::vector<dos::LockHolder> holders;
    const char* text;
  };
  const TextCase cases[] = {
      {{{1234, "flock"}}, "pid 1234 (flock)"},
      {{{1234, ""}}, "pid 1234"},
      {{{0, ""}}, "a process whose pid is not shown here"},
      {{{1234, "flock"}, {99, "talmailctl"}}, "pid 1234 (flock), pid 99 (talmailctl)"},
      {{}, ""},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(dos::holders_text(c.holders), c.text);
  }
}

struct NoteSizeCase {
  const char* what;
  int64_t size;
  bool read;
};

const NoteSizeCase kNoteSizes[] = {
    {"as long as a note may be", dos::FileLock::kLongestNote, true},
    {"one byte more", dos::FileLock::kLongestNote + 1, false},
    {"400 MB", int64_t{400} << 20, false},
};

// A lock file longer than a note is not read: the failure names it, its
// size and the limit.  The files are sparse: they take no disk.
TEST_F(PlatformLock, NoteIsReadUpToItsLimit) {
  for (const NoteSizeCase& c : kNoteSizes) {
    SCOPED_TRACE(c.what);
    tree.write("talmail.lck", "1234 mailadm\n");
    fs::resize_file(host("talmail.lck"), static_cast<std::uintmax_t>(c.size));
    dos::FileLock lock;
    ASSERT_EQ(lock.acquire_shared_host(host("talmail.lck"), 0), dos::LockResult::kLocked);
    dos::StatusOr<std::string> note = lock.read_note();
    EXPECT_EQ(note.ok(), c.read);
    EXPECT_EQ(lock.note_fits().ok(), c.read);
    if (c.read) {
      EXPECT_EQ(static_cast<int64_t>(note->size()), c.size);
      continue;
    }
    EXPECT_EQ(note.status().error(), EFBIG);
    EXPECT_EQ(note.status().text(),
              "reading the note of " + std::to_string(c.size) + " bytes, more than the " +
                  std::to_string(dos::FileLock::kLongestNote) + " that a note may have, in " +
                  host("talmail.lck") + ": " + dos::Status(EFBIG, "", "").reason());
  }
}

// The address space the process has mapped, from /proc/self/statm.
rlim_t address_space_used() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

// Reading the note of a 400 MB lock file in a process that has 64 MiB of
// address space to spare: a note read whole would fail to allocate.
void read_huge_note_with_little_memory(const std::string& lock_file) {
  dos::FileLock lock;
  if (lock.acquire_shared_host(lock_file, 0) != dos::LockResult::kLocked) std::exit(2);
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = address_space_used() + (rlim_t{64} << 20);
  ::setrlimit(RLIMIT_AS, &limit);
  dos::StatusOr<std::string> note = lock.read_note();
  std::exit(!note.ok() && note.status().error() == EFBIG ? 0 : 3);
}

TEST_F(PlatformLock, HugeLockFileTakesNoMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  tree.write("talmail.lck", "");
  fs::resize_file(host("talmail.lck"), std::uintmax_t{400} << 20);
  EXPECT_EXIT(read_huge_note_with_little_memory(host("talmail.lck")), testing::ExitedWithCode(0),
              "");
}

}  // namespace
