// The setup check in the test process: what only permissions can show, and
// that its look at the locks leaves them to the run.
#include "ctl/setup_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ctl/run_user.h"
#include "platform/lock.h"
#include "support/run_fixture.h"
#include "support/unprivileged_user.h"

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

class SetupCheckTest : public ::testing::Test {
 protected:
  SetupCheckTest() {
    board_.set_sites({"hubnode"});
    board_.tree.mkdir("spool/hubnode");
    ::setenv("WAFFLE", "c:\\waffle\\static", 1);
  }
  ~SetupCheckTest() override { ::unsetenv("WAFFLE"); }

  std::vector<std::string> fixes(const talmail::ctl::SetupCheck& check,
                                 talmail::ctl::Verdict verdict) const {
    std::vector<std::string> lines;
    for (const talmail::ctl::Finding& finding : check.findings) {
      if (finding.verdict == verdict) lines.push_back(talmail::ctl::fix_line(finding));
    }
    return lines;
  }

  Board board_;
  DriveScope drives_{board_.tree.root(), board_.tree.root()};
};

// Everything may be read, nothing written: as root that cannot be made.
// Nor is any of it the checking user's, whose run would refuse.
TEST_F(SetupCheckTest, ABoardItsUserCannotWrite) {
  board_.tree.write(Board::kMailLog, crlf(record_text("anna", 5)));
  fs::permissions(board_.top.root(), fs::perms(0755));
  for (const auto& entry : fs::recursive_directory_iterator(board_.top.root()))
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  auto before = board_.top.snapshot();
  UnprivilegedUser nobody;
  if (!nobody.switched()) GTEST_SKIP() << "no other user to switch to";
  talmail::ctl::SetupCheck check = talmail::ctl::check_setup("c:\\talmail.cfg");
  std::string c = board_.tree.root();
  EXPECT_EQ(
      fixes(check, talmail::ctl::Verdict::kWarning),
      (std::vector<std::string>{
          "admin directory c:\\waffle\\admin: the error log cannot be made here: Permission "
          "denied; error-log entries would be lost: give the run's user write access to " +
              c + "/waffle/admin",
          "file mode C:\\waffle\\admin\\mailadm: mode 0644: every local user may read it, the "
          "volumes and senders of all: chmod 640 " +
              c + "/waffle/admin/mailadm"}));
  EXPECT_EQ(
      fixes(check, talmail::ctl::Verdict::kProblem),
      (std::vector<std::string>{
          "mail log c:\\waffle\\admin\\mailadm: not writable: Permission denied: give the "
          "run's user write access to " +
              c + "/waffle/admin/mailadm",
          "mail log directory C:\\waffle\\admin: not writable: Permission denied; the run "
          "can neither lock nor rewrite the log: give the run's user write access to " +
              c + "/waffle/admin",
          "run user nobody C:\\waffle\\admin\\mailadm: the run as nobody would refuse: the log "
          "belongs to root (the user running the check): give it to nobody (chown nobody " +
              c + "/waffle/admin/mailadm)"}));
  EXPECT_FALSE(check.usable());
  EXPECT_EQ(board_.top.snapshot(), before);
}

// The shared look at a lock is let go before the check returns: a run
// that starts right after it gets its locks.
TEST_F(SetupCheckTest, LetsGoOfTheLocksAtOnce) {
  board_.tree.write_lock_file("waffle/admin/talmail.lck", "");
  talmail::ctl::SetupCheck check = talmail::ctl::check_setup("c:\\talmail.cfg");
  EXPECT_TRUE(check.usable()) << ::testing::PrintToString(
      fixes(check, talmail::ctl::Verdict::kProblem));
  dos::FileLock log;
  dos::FileLock spool;
  EXPECT_EQ(log.acquire("c:\\waffle\\admin\\talmail.lck", 0), dos::LockResult::kLocked);
  EXPECT_EQ(spool.acquire_directory("c:\\spool"), dos::LockResult::kLocked);
}

// The node's unit, as systemd reads it: the first directory that holds it,
// its last User= line, root without one.
TEST(RunUser, TheNodeUnitsUserIsTheOneSystemdRunsItAs) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> units;  // directory, text
    std::optional<std::string> user;
    std::string directory;  // the one it was read from
  };
  const std::vector<Case> cases = {
      {"one line", {{"etc", "[Service]\nUser=uucp\n"}}, "uucp", "etc"},
      {"the last line, blanks around", {{"etc", "User=news\n  User = uucp \r\n"}}, "uucp", "etc"},
      {"none", {{"etc", "[Service]\n# User=uucp\nExecStart=/bin/true\n"}}, "root", "etc"},
      {"an empty one", {{"etc", "User=uucp\nUser=\n"}}, "root", "etc"},
      {"the first directory's", {{"etc", "User=uucp\n"}, {"lib", "User=news\n"}}, "uucp", "etc"},
      {"the next directory's where the first has none", {{"lib", "User=news\n"}}, "news", "lib"},
      {"no unit", {}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.mkdir("etc");
    tree.mkdir("lib");
    for (const auto& [directory, text] : c.units)
      tree.write(directory + "/talmail-node.service", text);
    std::optional<talmail::ctl::UnitUser> found =
        talmail::ctl::unit_user({tree.path("etc"), tree.path("lib")}, talmail::ctl::kNodeUnit);
    ASSERT_EQ(found.has_value(), c.user.has_value());
    if (!found) continue;
    EXPECT_EQ(found->user, *c.user);
    EXPECT_EQ(found->unit_file, tree.path(c.directory + "/talmail-node.service"));
    EXPECT_EQ(found->error, "");
  }
}

}  // namespace
