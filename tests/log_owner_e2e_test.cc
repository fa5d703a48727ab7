// Whose the mail log and the files beside it are: a run of anyone but
// their owner (root included) is refused before it writes, a rewrite keeps
// the log's owner, group and mode, new files get TALMAIL_FILE_MODE and
// their directory's group, and check asks the same for the user that is to
// run talmail.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Board;
using testing_support::crlf;
using testing_support::record_text;
using testing_support::run_program;
using testing_support::RunResult;
using Json = nlohmann::json;

// The user that Board::run_as_nobody() runs as, and a group that the tests'
// own process is no member of.
constexpr uid_t kNobody = 65534;
constexpr gid_t kOtherGroup = 65534;

std::string user_called(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry ? entry->pw_name : std::to_string(user);
}

std::string group_called(gid_t group) {
  const struct group* entry = ::getgrgid(group);
  return entry ? entry->gr_name : std::to_string(group);
}

struct stat stat_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

void set_owner(const std::string& path, uid_t user, gid_t group) {
  ASSERT_EQ(::lchown(path.c_str(), user, group), 0) << path;
}

// A board with one mail waiting, so that a run appends and rewrites.
struct OwnerBoard {
  OwnerBoard() {
    board.set_sites({"hubnode"});
    board.add_mail("hubnode", 1, "anna", "hubnode!karl", 100);
  }
  std::string host(const std::string& relative) const { return board.tree.path(relative); }
  std::string log_host() const { return host(Board::kMailLog); }
  void write_log(unsigned mode) const {
    board.tree.write(Board::kMailLog, crlf(record_text("anna", 5)));
    ASSERT_EQ(::chmod(log_host().c_str(), mode), 0);
  }
  // The tree, for runs as nobody.
  void open_to_any_user() {
    fs::permissions(board.top.root(), fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(board.top.root()))
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
  }
  RunResult check(const std::vector<std::string>& options) const {
    std::vector<std::string> args = {"check", "-f", "json"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("c:\\talmail.cfg");
    return run_program(TALMAILCTL_BINARY, args, board.tree.path(board.start), board.env);
  }

  Board board;
};

// The files of another user are made as root.
class LogOwner : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the files of another user are made as root";
    gid_t groups[64];
    int count = ::getgroups(64, groups);
    if (::getegid() == kOtherGroup ||
        std::count(groups, groups + std::max(count, 0), kOtherGroup)) {
      GTEST_SKIP() << "the tests run in the group they take for another";
    }
  }
};

struct ForeignCase {
  const char* what;
  std::function<void(const OwnerBoard&)> make;
  std::string refusal;  // <C> for the host path of drive C
};

TEST_F(LogOwner, ARunOfAnotherUserThanTheOwnerWritesNothing) {
  std::string nobody = user_called(kNobody);
  std::string tail = ", and this run is root's: run talmail as " + nobody + " (runuser -u " +
                     nobody + " -- talmail ...) !";
  auto beside = [](const char* name) {
    return [name](const OwnerBoard& test) {
      test.write_log(0640);
      test.board.tree.write(std::string("waffle/admin/") + name, "");
      set_owner(test.host(std::string("waffle/admin/") + name), kNobody, 0);
    };
  };
  const std::vector<ForeignCase> cases = {
      {"the log",
       [](const OwnerBoard& test) {
         test.write_log(0640);
         set_owner(test.log_host(), kNobody, 0);
       },
       "Sorry, maillogfile >c:\\waffle\\admin\\mailadm< belongs to " + nobody + tail},
      {"the lock file", beside("talmail.lck"),
       "Sorry, maillogfile >c:\\waffle\\admin\\mailadm< keeps >C:\\waffle\\admin\\talmail.lck< "
       "of " +
           nobody + " beside it" + tail},
      {"the counted jobs", beside("talmail.db"),
       "Sorry, maillogfile >c:\\waffle\\admin\\mailadm< keeps >C:\\waffle\\admin\\talmail.db< of " +
           nobody + " beside it" + tail},
      {"an unfinished rewrite's copy", beside("tmpmadm.mrx"),
       "Sorry, maillogfile >c:\\waffle\\admin\\mailadm< keeps >C:\\waffle\\admin\\tmpmadm.mrx< "
       "of " +
           nobody + " beside it" + tail},
      {"the directory of a log not made yet",
       [](const OwnerBoard& test) { set_owner(test.host("waffle/admin"), kNobody, 0); },
       "Sorry, maillogfile >c:\\waffle\\admin\\mailadm< would be made in >C:\\waffle\\admin< of " +
           nobody + tail},
  };
  for (const ForeignCase& c : cases) {
    SCOPED_TRACE(c.what);
    OwnerBoard test;
    c.make(test);
    auto before = test.board.top.snapshot();
    RunResult run = test.board.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find(c.refusal + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(test.board.top.snapshot(), before);
  }
}

// The fault the other way round: a log that a root run left root's
// is given back, not run over.
TEST_F(LogOwner, AFileOfRootsIsGivenToTheRunsUser) {
  OwnerBoard test;
  test.write_log(0640);
  test.open_to_any_user();
  ASSERT_EQ(::chmod(test.log_host().c_str(), 0640), 0);
  auto before = test.board.top.snapshot();
  RunResult run = test.board.run_as_nobody();
  EXPECT_EQ(run.exit_code, 1);
  std::string name = user_called(kNobody);
  EXPECT_NE(run.out.find("Sorry, maillogfile >c:\\waffle\\admin\\mailadm< belongs to root, and "
                         "this run is " +
                         name + "'s: give it to " + name + " (chown " + name + " " +
                         test.log_host() + ") !\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(test.board.top.snapshot(), before);
}

TEST_F(LogOwner, TheRewrittenLogKeepsItsOwnerGroupAndMode) {
  struct Case {
    unsigned mode;
    gid_t group;
  };
  for (const Case& c : {Case{0640, kOtherGroup}, Case{0600, 0}, Case{0644, 0}}) {
    SCOPED_TRACE(c.mode);
    OwnerBoard test;
    test.write_log(c.mode);
    set_owner(test.log_host(), 0, c.group);
    ino_t old_inode = stat_of(test.log_host()).st_ino;
    RunResult run = test.board.run();
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(test.board.tree.read(Board::kMailLog).find("Amount:"), std::string::npos);
    struct stat rewritten = stat_of(test.log_host());
    EXPECT_NE(rewritten.st_ino, old_inode) << "not rewritten";
    EXPECT_EQ(rewritten.st_mode & 07777, c.mode);
    EXPECT_EQ(rewritten.st_uid, 0u);
    EXPECT_EQ(rewritten.st_gid, c.group);
  }
}

// A run as the log's owner keeps it the owner's; where that owner may not
// give the new log the old one's group, the rewrite is left out and the log
// stays as it was.
TEST_F(LogOwner, ARunOfTheOwnerKeepsTheLogItsOwn) {
  struct Case {
    gid_t group;
    int exit_code;
    bool rewritten;
  };
  // The run as nobody keeps the tests' own group, and is no member of the
  // other.
  for (const Case& c : {Case{::getegid(), 0, true}, Case{kOtherGroup, 3, false}}) {
    SCOPED_TRACE(c.group);
    OwnerBoard test;
    test.write_log(0640);
    test.open_to_any_user();
    test.board.env["TALMAIL_EXIT"] = "unix";
    ASSERT_EQ(::chmod(test.log_host().c_str(), 0640), 0);
    set_owner(test.log_host(), kNobody, c.group);
    ino_t old_inode = stat_of(test.log_host()).st_ino;
    RunResult run = test.board.run_as_nobody();
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    struct stat after = stat_of(test.log_host());
    EXPECT_EQ(after.st_ino != old_inode, c.rewritten) << run.out;
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    std::string log = test.board.tree.read(Board::kMailLog);
    EXPECT_NE(log.find("To: anna, From: hubnode!karl, Len: 100"), std::string::npos) << log;
    EXPECT_EQ(log.find("Amount:") != std::string::npos, c.rewritten) << log;
    if (!c.rewritten) {
      EXPECT_NE(run.out.find("Sorry, the new >mailadm< cannot get the owner and group of the old "
                             "one (" +
                             user_called(kNobody) + ":" + group_called(c.group) +
                             "): Operation not permitted, the maillogfile is kept as it was !\n"),
                std::string::npos)
          << run.out;
    }
  }
}

TEST_F(LogOwner, NewFilesGetTheFileModeAndTheDirectorysGroup) {
  struct Case {
    const char* what;
    std::optional<std::string> file_mode;
    bool taylor;
    unsigned mode;
  };
  const Case cases[] = {
      {"unset", std::nullopt, false, 0640},
      {"0600", "0600", false, 0600},
      {"600, in the Taylor layout", "600", true, 0600},
      {"unset, in the Taylor layout", std::nullopt, true, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnerBoard test;
    std::vector<std::string> made = {"waffle/admin/mailadm", "waffle/admin/talmail.lck"};
    if (c.taylor) {
      test.board.env["TALMAIL_SPOOL_LAYOUT"] = "taylor";
      test.board.set_sites({"hub"});
      test.board.tree.write("spool/hub/X./X.hubN0001", "U root hub\nF D.hubN0001\nC rmail anna\n");
      test.board.tree.write("spool/hub/D./D.hubN0001", "From: Joe <joe@far>\n\nhello\n");
      made.push_back("waffle/admin/talmail.db");
    }
    if (c.file_mode) test.board.env["TALMAIL_FILE_MODE"] = *c.file_mode;
    set_owner(test.host("waffle/admin"), 0, kOtherGroup);
    RunResult run = test.board.run();
    EXPECT_EQ(run.exit_code, 1) << run.out;
    for (const std::string& file : made) {
      SCOPED_TRACE(file);
      struct stat info = stat_of(test.host(file));
      EXPECT_EQ(info.st_mode & 07777, c.mode);
      EXPECT_EQ(info.st_gid, kOtherGroup);
    }
  }
}

TEST_F(LogOwner, AFileModeThatIsNoneIsRefusedBeforeAnythingIsWritten) {
  for (const char* value : {"abc", "0400", "1640", "64", "06400", ""}) {
    SCOPED_TRACE(value);
    OwnerBoard test;
    test.board.env["TALMAIL_FILE_MODE"] = value;
    auto before = test.board.top.snapshot();
    RunResult run = test.board.run();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find(std::string("Sorry, TALMAIL_FILE_MODE >") + value +
                           "< is no file mode: give it in octal, the owner reading and writing, "
                           "e.g. 0640 !\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(test.board.top.snapshot(), before);
  }
}

struct CheckCase {
  const char* what;
  std::function<void(OwnerBoard&)> make;
  std::vector<std::string> options;
  // The check's problems and warnings of the owners and the modes; <C> for
  // drive C's host path, <TOP> for the tree around it.
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

// Whoever runs the check, it answers for the user that is to run talmail.
TEST_F(LogOwner, CheckSaysWhetherTheRunWouldRefuse) {
  std::string nobody = user_called(kNobody);
  auto log_of = [](uid_t user) {
    return [user](OwnerBoard& test) {
      test.write_log(0640);
      set_owner(test.log_host(), user, 0);
    };
  };
  const std::vector<CheckCase> cases = {
      {"a log of root's, for nobody",
       log_of(0),
       {"--as", nobody},
       {"run user " + nobody + " C:\\waffle\\admin\\mailadm: the run as " + nobody +
        " would refuse: the log belongs to root (--as): give it to " + nobody + " (chown " +
        nobody + " <C>/waffle/admin/mailadm)"},
       {}},
      {"a log of nobody's, for the checking root",
       log_of(kNobody),
       {},
       {"run user root C:\\waffle\\admin\\mailadm: the run as root would refuse: the log belongs "
        "to " +
        nobody + " (the user running the check): run talmail as " + nobody + " (runuser -u " +
        nobody + " -- talmail ...)"},
       {}},
      {"a log of nobody's, for nobody", log_of(kNobody), {"--as", nobody}, {}, {}},
      {"a log of root's, for the user of the node's unit",
       [](OwnerBoard& test) {
         test.write_log(0640);
         test.board.env["TALMAIL_SPOOL_LAYOUT"] = "taylor";
         test.board.top.write("units/talmail-node.service",
                              "[Service]\nUser=uucp\nUser = " + user_called(kNobody) + "\n");
         test.board.env["SYSTEMD_UNIT_PATH"] = test.board.top.path("units");
       },
       {},
       {"run user " + nobody + " C:\\waffle\\admin\\mailadm: the run as " + nobody +
        " would refuse: the log belongs to root (User= of <TOP>/units/talmail-node.service): "
        "give it to " +
        nobody + " (chown " + nobody + " <C>/waffle/admin/mailadm)"},
       {}},
      {"a user who is not there",
       log_of(0),
       {"--as", "no-such-user"},
       {"run user no-such-user: no such user (--as): name the user that runs talmail with --as"},
       {}},
      {"a root run where another user's directory would get the log",
       [](OwnerBoard& test) { set_owner(test.host("waffle/admin"), kNobody, 0); },
       {},
       {"run user root C:\\waffle\\admin: the run as root would refuse: the log is not made yet, "
        "and its directory belongs to " +
        nobody + " (the user running the check): run talmail as " + nobody + " (runuser -u " +
        nobody + " -- talmail ...)"},
       {}},
      {"a log every local user may read",
       [](OwnerBoard& test) { test.write_log(0644); },
       {},
       {},
       {"file mode C:\\waffle\\admin\\mailadm: mode 0644: every local user may read it, the "
        "volumes and senders of all: chmod 640 <C>/waffle/admin/mailadm"}},
      {"a file mode that is none",
       [](OwnerBoard& test) { test.board.env["TALMAIL_FILE_MODE"] = "0400"; },
       {},
       {"TALMAIL_FILE_MODE 0400: no file mode: the run refuses to start: set it to three octal "
        "digits, the owner reading and writing, such as 0640, or unset it"},
       {}},
      {"a file mode that lets others read",
       [](OwnerBoard& test) { test.board.env["TALMAIL_FILE_MODE"] = "0644"; },
       {},
       {},
       {"TALMAIL_FILE_MODE 0644: mode 0644: every local user may read the files a run makes: set "
        "it to 0640, or unset it"}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    OwnerBoard test;
    c.make(test);
    auto before = test.board.top.snapshot();
    RunResult run = test.check(c.options);
    Json json = Json::parse(run.out);
    auto ours = [&test](const Json& lines) {
      std::vector<std::string> found;
      for (const Json& line : lines) {
        std::string text = line.get<std::string>();
        if (text.starts_with("run user ") || text.starts_with("file mode ") ||
            text.starts_with("TALMAIL_FILE_MODE ")) {
          found.push_back(text);
        }
      }
      return found;
    };
    auto placed = [&test](std::vector<std::string> lines) {
      for (std::string& line : lines) {
        for (const auto& [mark, path] :
             {std::pair<std::string, std::string>{"<C>", test.board.tree.root()},
              {"<TOP>", test.board.top.root()}}) {
          for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark))
            line.replace(at, mark.size(), path);
        }
      }
      return lines;
    };
    EXPECT_EQ(ours(json["problems"]), placed(c.problems)) << run.out;
    EXPECT_EQ(ours(json["warnings"]), placed(c.warnings)) << run.out;
    EXPECT_EQ(test.board.top.snapshot(), before);
  }
}

}  // namespace
