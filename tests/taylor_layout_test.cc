// The Taylor UUCP layout: the scan of a small spool tree as queue sees it,
// and whole runs over it (a killed run: taylor_killed_run_test.sh).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "spool/spool_view.h"
#include "support/run_fixture.h"
#include "support/scratch_drive.h"

namespace {

using testing_support::Board;
using testing_support::ScratchDriveTest;

constexpr const char* kMail = "From: Joe <joe@far>\n\nhello\n";  // 27 bytes

class TaylorScan : public ScratchDriveTest {
 protected:
  void SetUp() override {
    ScratchDriveTest::SetUp();
    tree.write("spool/sites", "hub\n");
    tree.mkdir("spool/hub/X.");
    tree.mkdir("spool/hub/D.");
  }
  void job(const std::string& name, const std::string& text) const {
    tree.write("spool/hub/X./" + name, text);
  }
  void data(const std::string& name, const std::string& text = kMail) const {
    tree.write("spool/hub/D./" + name, text);
  }
  talmail::SiteView scan() const {
    EXPECT_TRUE(dos::chdir("C:\\SPOOL").ok());
    talmail::SpoolView view =
        talmail::view_spool("sites", "mybox", false, talmail::LayoutKind::kTaylor);
    EXPECT_EQ(view.sites.size(), 1u);
    return view.sites.empty() ? talmail::SiteView{} : view.sites[0];
  }
};

std::vector<std::string> names(const talmail::SiteView& site) {
  std::vector<std::string> found;
  for (const talmail::MailJob& job : site.jobs)
    found.push_back(job.execute_file);
  return found;
}

// Byte order, the "X." prefix, plain files only, and names that differ in
// letter case alone are two jobs.
TEST_F(TaylorScan, ListsThePlainXFilesInByteOrder) {
  // Made out of order on purpose: by bytes, capitals sort before small letters, so N0001 comes
  // before c0008.
  job("X.hubd0009", "C rnews\n");
  job("X.hubC0008", "C rnews\n");
  job("X.hubc0008", "C rnews\n");
  job("X.hubN0001", "C rnews\n");
  job("Y.hubN0002", "C rnews\n");
  job("x.hubN0003", "C rnews\n");
  // A directory and a symbolic link with fitting names: neither may be listed, though the link
  // leads to a good job.
  tree.mkdir("spool/hub/X./X.hubN0004");
  ASSERT_EQ(::symlink("X.hubN0001", tree.path("spool/hub/X./X.hubN0005").c_str()), 0);
  EXPECT_EQ(names(scan()),
            (std::vector<std::string>{"X.hubC0008", "X.hubN0001", "X.hubc0008", "X.hubd0009"}));
}

TEST_F(TaylorScan, JobsOfEachKind) {
  struct Case {
    const char* text;
    talmail::ExecuteKind kind;
    std::vector<std::string> recipients;
    const char* data_file;
  };
  const std::vector<Case> cases = {
      // The F line's first word, whatever follows it and wherever it stands.
      {"U root hub\nF D.hubN0001\nI D.hubN0001\nC rmail sysop\n",
       talmail::ExecuteKind::kMail,
       {"sysop"},
       "D.hubN0001"},
      // One mail for several recipients, as a sendmail neighbour batches it.
      {"B\nC rmail mo bo\nR joe\nF D.hubN000B report.txt\n",
       talmail::ExecuteKind::kMail,
       {"mo", "bo"},
       "D.hubN000B"},
      // As a Postfix neighbour batches it: each address in parentheses,
      // judged as the board judges its one recipient.
      {"F D.hubN0001\nC rmail (anna@mybox) (far!dora) (mybox!bert) (x y)\n",
       talmail::ExecuteKind::kMail,
       {"anna", "far!dora", "bert", "x y"},
       "D.hubN0001"},
      {"F D.hubN0001\nC rmail  (cut\n", talmail::ExecuteKind::kMail, {"cut"}, "D.hubN0001"},
      {"F D.hubN0001\nC rmail ()\n", talmail::ExecuteKind::kMail, {}, "D.hubN0001"},
      // Only the exact name is the data file.
      {"F d.hubn0001\nC rmail sysop\n", talmail::ExecuteKind::kMail, {"sysop"}, ""},
      // A name that would lead out of D./ names no data file there.
      {"F ../X./X.a\nC rmail sysop\n", talmail::ExecuteKind::kMail, {"sysop"}, ""},
      {"F D.hubN0001\nC rnews\n", talmail::ExecuteKind::kNews, {}, ""},
      {"F D.hubN0001\nC lpr -P office\n", talmail::ExecuteKind::kOther, {}, ""},
      {"C rmail sysop\n", talmail::ExecuteKind::kOther, {"sysop"}, ""},
  };
  data("D.hubN0001");
  data("D.hubN000B");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    job("X.hubN0001", c.text);
    talmail::SiteView site = scan();
    ASSERT_EQ(site.jobs.size(), 1u);
    const talmail::MailJob& got = site.jobs[0];
    EXPECT_EQ(got.kind, c.kind);
    if (c.kind != talmail::ExecuteKind::kMail) continue;
    EXPECT_EQ(got.recipients, c.recipients);
    EXPECT_EQ(got.touser, c.recipients.empty() ? "" : c.recipients.front());
    EXPECT_EQ(got.data_file, c.data_file);
    if (got.data_file.empty()) continue;
    EXPECT_TRUE(got.data_readable);
    EXPECT_EQ(got.from, "joe@far");
    EXPECT_EQ(got.length, 27);
  }
}

// An execute file and its data file need not share a number; a data file
// not there yet leaves the job waiting.
TEST_F(TaylorScan, TheFLineNamesTheDataFile) {
  job("X.hubN0006", "F D.hubN0005\nC rmail mo\n");
  job("X.hubN0007", "F D.hubN0007\nC rmail bo\n");
  data("D.hubN0005", "From: a@b\n\nxx\n");
  data("D.hubN0006");
  talmail::SiteView site = scan();
  ASSERT_EQ(site.jobs.size(), 2u);
  EXPECT_EQ(site.jobs[0].data_file, "D.hubN0005");
  EXPECT_EQ(site.jobs[0].length, 14);
  EXPECT_EQ(site.jobs[1].data_file, "");
  EXPECT_TRUE(site.search_error.ok());
}

// The view holds the failure of the site list's open as the open made it.
TEST_F(TaylorScan, ASiteListThatCannotBeOpenedIsToldWhy) {
  tree.mkdir("spool/folder");
  const std::pair<const char*, int> cases[] = {{"missing", ENOENT}, {"folder", EISDIR}};
  for (const auto& [list, error] : cases) {
    SCOPED_TRACE(list);
    ASSERT_TRUE(dos::chdir("C:\\SPOOL").ok());
    talmail::SpoolView view =
        talmail::view_spool(list, "mybox", false, talmail::LayoutKind::kTaylor);
    EXPECT_FALSE(view.list_opened);
    EXPECT_EQ(view.list_error.error(), error) << view.list_error.text();
    EXPECT_TRUE(view.sites.empty());
  }
}

TEST_F(TaylorScan, ASystemWithoutDirectoriesHasNoJobs) {
  tree.remove("spool/hub/X.");
  tree.remove("spool/hub/D.");
  talmail::SiteView site = scan();
  EXPECT_TRUE(site.jobs.empty());
  EXPECT_TRUE(site.search_error.ok());
}

// Whole runs of the program on a Board whose environment selects the Taylor layout, with three
// mails waiting for hub: X.hubN0001 names D.hubN0001 and goes to user1, and so on up to 3.
class TaylorRun : public testing::Test {
 protected:
  void SetUp() override {
    board.env["TALMAIL_SPOOL_LAYOUT"] = "taylor";
    board.set_sites({"hub"});
    for (int i = 1; i <= 3; ++i) {
      std::string number = "000" + std::to_string(i);
      board.tree.write(
          "spool/hub/X./X.hubN" + number,
          "U root hub\nF D.hubN" + number + "\nC rmail user" + std::to_string(i) + "\n");
      board.tree.write("spool/hub/D./D.hubN" + number, kMail);
    }
  }
  // The records in the log, date stamps cut off.
  std::vector<std::string> records() const {
    std::vector<std::string> found;
    std::string log = board.tree.exists(Board::kMailLog) ? board.tree.read(Board::kMailLog) : "";
    std::size_t at = 0;
    // Each hit is the blank in front of "Site:", so at + 1 drops it together with the stamp. The
    // log is stored with "\r\n", so the record ends before the '\r', and the next search starts
    // there.
    while ((at = log.find(" Site: ", at)) != std::string::npos) {
      std::size_t end = log.find('\r', at);
      found.push_back(log.substr(at + 1, end - at - 1));
      at = end;
    }
    return found;
  }

  Board board;
};

TEST_F(TaylorRun, CountsEachMailAndWritesNothingIntoTheSpool) {
  // Taken before the run, to compare names and bytes afterwards.
  std::map<std::string, std::string> spool_before = board.tree.snapshot();
  testing_support::RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_EQ(records(), (std::vector<std::string>{
                           "Site: hub, To: user1, From: joe@far, Len: 27",
                           "Site: hub, To: user2, From: joe@far, Len: 27",
                           "Site: hub, To: user3, From: joe@far, Len: 27",
                       }));
  std::map<std::string, std::string> spool_after = board.tree.snapshot();
  for (auto* files : {&spool_before, &spool_after}) {
    // The run writes its log under waffle/admin, so only entries below spool/ are compared.
    std::erase_if(*files, [](const auto& file) { return !file.first.starts_with("spool/"); });
  }
  EXPECT_EQ(spool_after, spool_before);
}

// Runs one after another before uuxqt delivers: each mail once, however
// the site list names its system's directory.
TEST_F(TaylorRun, CountsEachJobOnceHoweverTheSiteListSpellsItsSite) {
  struct Case {
    const char* what;
    std::vector<std::string> first;
    std::vector<std::string> second;
  };
  const Case cases[] = {
      {"two spellings in one list", {"hub", "HUB"}, {"hub", "HUB"}},
      {"another spelling in the next run", {"hub"}, {"Hub"}},
      {"a second name, a link to the directory", {"hub"}, {"hub2"}},
  };
  for (const Case& c : cases) {
    Board fresh;
    fresh.env["TALMAIL_SPOOL_LAYOUT"] = "taylor";
    fresh.tree.write("spool/hub/X./X.hubN0001", "U root hub\nF D.hubN0001\nC rmail anna\n");
    fresh.tree.write("spool/hub/D./D.hubN0001", kMail);
    ASSERT_EQ(::symlink("hub", fresh.tree.path("spool/hub2").c_str()), 0);
    fresh.set_sites(c.first);
    EXPECT_EQ(fresh.run().exit_code, 1) << c.what;
    fresh.set_sites(c.second);
    testing_support::RunResult second = fresh.run();
    EXPECT_EQ(second.exit_code, 1) << c.what;
    std::string log = fresh.tree.read(Board::kMailLog);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1 + 4) << c.what << ":\n" << log;
    EXPECT_NE(second.out.find("not counted again: 1\n"), std::string::npos) << second.out;
  }
}

// A mail the run cannot read is left waiting with its reason, never counted
// as nothing: once it can be read, the next run counts it.
TEST_F(TaylorRun, AnUnreadableDataFileWaitsUntilItCanBeRead) {
  if (::access(Board::kSetpriv, X_OK) != 0) GTEST_SKIP() << "no setpriv to run as another user";
  // The other user's run writes the log and its neighbours, and reads the
  // spool; only the one data file is the spool's owner's alone.
  namespace fs = std::filesystem;
  fs::permissions(board.top.root(), fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(board.top.root()))
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
  ASSERT_EQ(::chmod(board.tree.path("spool/hub/D./D.hubN0002").c_str(), 0600), 0);
  board.env["TALMAIL_EXIT"] = "unix";
  testing_support::RunResult run = board.run_as_nobody();
  EXPECT_EQ(run.exit_code, 3) << run.out << run.err;
  EXPECT_NE(run.out.find("Sorry, could not read data file >D.hubN0002< of job >X.hubN0002< of "
                         "site >hub<: Permission denied, the mail waits and is not counted."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(records().size(), 2u);

  ASSERT_EQ(::chmod(board.tree.path("spool/hub/D./D.hubN0002").c_str(), 0644), 0);
  run = board.run_as_nobody();
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(records(), (std::vector<std::string>{
                           "Site: hub, To: user1, From: joe@far, Len: 27",
                           "Site: hub, To: user3, From: joe@far, Len: 27",
                           "Site: hub, To: user2, From: joe@far, Len: 27",
                       }));
}

// Delivered, and a new mail under the same name and size: counted, however
// the file system hands out the inode.
TEST_F(TaylorRun, ANewJobUnderAnOldNameIsCounted) {
  EXPECT_EQ(board.run().exit_code, 1);
  std::string job = board.tree.read("spool/hub/X./X.hubN0001");
  board.tree.remove("spool/hub/X./X.hubN0001");
  board.tree.write("spool/hub/X./X.hubN0001", job);
  // Written at a later moment than the first, whatever the clock's grain.
  timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, board.tree.path("spool/hub/X./X.hubN0001").c_str(), later, 0), 0);
  testing_support::RunResult second = board.run();
  EXPECT_NE(second.out.find("not counted again: 2\n"), std::string::npos) << second.out;
  EXPECT_EQ(records().size(), 4u);
  EXPECT_EQ(records().back(), "Site: hub, To: user1, From: joe@far, Len: 27");
}

// A name from the spool is data, whatever it holds.
TEST_F(TaylorRun, ANameThatHoldsALineEndIsAJobLikeAnyOther) {
  board.tree.write("spool/hub/X./X.e\ncounted 1-2 hub X.hubN0002",
                   "U root hub\nF D.hubN0009\nC rmail user9\n");
  board.tree.write("spool/hub/D./D.hubN0009", kMail);
  EXPECT_EQ(board.run().exit_code, 1);
  EXPECT_EQ(board.run().exit_code, 1);
  EXPECT_EQ(records().size(), 4u);
}

// What the run cannot trust it does not count with: it ends before the walk.
TEST_F(TaylorRun, ADatabaseItCannotUseEndsTheRunBeforeTheWalk) {
  struct Case {
    const char* what;
    std::string file;
    std::string bytes;
    std::string said;
  };
  const Case cases[] = {
      {"damaged", "waffle/admin/talmail.db", std::string(4096, 'x'),
       "Sorry, cannot open the counted jobs >"},
      {"the lock note of an earlier TALMAIL", "waffle/admin/talmail.lck",
       "walk 12 0\ncounted 34-27 hub X.hubN0001\n", "names jobs counted by an earlier TALMAIL"},
  };
  for (const Case& c : cases) {
    board.tree.write(c.file, c.bytes);
    testing_support::RunResult run = board.run();
    EXPECT_EQ(run.exit_code, 1) << c.what;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << c.what << ": " << run.out;
    EXPECT_TRUE(records().empty()) << c.what;
    board.tree.remove(c.file);
  }
}

// A run killed after its walk leaves its records behind the old block and
// its jobs noted as counted: the next run, which counts none of them again,
// finishes the totals all the same.
TEST_F(TaylorRun, ARunStoppedBeforeItsRewriteIsFinishedByTheNext) {
  using testing_support::block_text;
  using testing_support::crlf;
  using testing_support::mask_dates;
  board.env["TALMAIL_EXIT"] = "unix";
  ASSERT_EQ(board.run().exit_code, 0);
  std::string log = board.tree.read(Board::kMailLog);
  std::size_t block = log.find("\r\n\r\nAmount:");
  ASSERT_NE(block, std::string::npos) << log;
  std::string records = log.substr(0, block + 2);
  board.tree.write(Board::kMailLog, crlf(block_text({{"user1", 5}, {"dora", 7}})) + records);

  testing_support::RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Jobs already counted by an earlier run, not counted again: 3\n"
                         "Records not yet counted in a summary block were found, the "
                         "maillogfile is reorganised.\n\nReorganisation of maillogfile started "
                         "......  DONE !\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(mask_dates(board.tree.read(Board::kMailLog)),
            mask_dates(records + crlf(block_text(
                                     {{"user1", 32}, {"dora", 7}, {"user2", 27}, {"user3", 27}}))));
}

// A mailer that batches one mail for several recipients queues one job:
// each recipient gets a record of the whole mail, once.
TEST_F(TaylorRun, ABatchedMailCostsEachRecipientTheMail) {
  board.env["TALMAIL_EXIT"] = "unix";
  board.tree.write("spool/hub/X./X.hubN0001",
                   "U root hub\nF D.hubN0001\nC rmail (user1@mybox) (dora) (far!joe)\n");
  board.tree.write("spool/hub/X./X.hubN0002", "U root hub\nF D.hubN0002\nC rmail ()\n");
  testing_support::RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Note: job >X.hubN0002< of site >hub< names no recipient after rmail: "
                         "nothing to count.\n"),
            std::string::npos)
      << run.out;
  const std::vector<std::string> logged = {
      "Site: hub, To: user1, From: joe@far, Len: 27",
      "Site: hub, To: dora, From: joe@far, Len: 27",
      "Site: hub, To: far!joe, From: joe@far, Len: 27",
      "Site: hub, To: user3, From: joe@far, Len: 27",
  };
  EXPECT_EQ(records(), logged);
  std::string log = board.tree.read(Board::kMailLog);
  EXPECT_NE(log.find("Total:   To: dora, Sum: 27\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("To: far!joe, Sum:"), std::string::npos) << log;
  run = board.run();
  EXPECT_NE(run.out.find("not counted again: 2\n"), std::string::npos) << run.out;
  EXPECT_EQ(records(), logged);
}

// With "*" for the site list, every system of the spool is walked; with a
// list, a system it leaves out that holds jobs is told, and a listed one
// that has not called yet is no fault.
TEST_F(TaylorRun, EverySystemOfTheSpoolIsSeen) {
  struct Case {
    const char* what;
    const char* config_sites;  // the configuration's first line
    std::string list;          // the site list file "sites"
    std::vector<std::string> sites_logged;
    std::string said;
  };
  const Case cases[] = {
      {"* in the site list", "sites", "*\n", {"birch", "hub", "hub", "hub"}, ""},
      {"* as the site list", "*", "", {"birch", "hub", "hub", "hub"}, ""},
      {"a system left out",
       "sites",
       "hub\n",
       {"hub", "hub", "hub"},
       "Sorry, system >birch< of the spool holds 1 execute files but is not in the site list: "
       "none of them is counted, add it to the site list (or write * there) !\n"},
      {"a system that has not called yet",
       "sites",
       "hub\nbirch\nlarch\n",
       {"hub", "hub", "hub", "birch"},
       "Note: system >larch< has no directory in the spool yet (none before its first call): "
       "nothing to count.\n"},
  };
  for (const Case& c : cases) {
    Board fresh;
    fresh.env["TALMAIL_SPOOL_LAYOUT"] = "taylor";
    fresh.env["TALMAIL_EXIT"] = "unix";
    for (const char* system : {"hub", "birch"}) {
      std::string dir = "spool/" + std::string(system);
      fresh.tree.write(dir + "/X./X." + system + "N0001",
                       "U root x\nF D." + std::string(system) + "N0001\nC rmail anna\n");
      fresh.tree.write(dir + "/D./D." + std::string(system) + "N0001", kMail);
    }
    fresh.tree.write("spool/hub/X./X.hubN0002", "U root x\nF D.hubN0002\nC rmail bert\n");
    fresh.tree.write("spool/hub/D./D.hubN0002", kMail);
    fresh.tree.write("spool/hub/X./X.hubN0003", "U root x\nF D.hubN0003\nC rmail carl\n");
    fresh.tree.write("spool/hub/D./D.hubN0003", kMail);
    // Neither a system nor one with jobs.
    fresh.tree.mkdir("spool/.Status/X.");
    fresh.tree.mkdir("spool/quiet");
    fresh.tree.write("talmail.cfg",
                     std::string(c.config_sites) + "\nc:\\waffle\\admin\\mailadm\nwhole\n");
    fresh.tree.write("spool/sites", c.list);
    testing_support::RunResult run = fresh.run();
    EXPECT_EQ(run.exit_code, 0) << c.what << ": " << run.out;
    if (!std::string(c.said).empty()) {
      EXPECT_NE(run.out.find(c.said), std::string::npos) << c.what << ": " << run.out;
    }
    std::vector<std::string> sites;
    std::string log = fresh.tree.read(Board::kMailLog);
    for (std::size_t at = 0; (at = log.find(" Site: ", at)) != std::string::npos; ++at)
      sites.push_back(log.substr(at + 7, log.find(',', at) - at - 7));
    EXPECT_EQ(sites, c.sites_logged) << c.what;
  }
}

// The log's stamps are the run's time, but a node's execute file was
// written when its mail came: with --hours arrival the report places each
// record there.  Both programs read the time in UTC here.
TEST_F(TaylorRun, ReportsTheHourEachMailArrived) {
  board.env["TZ"] = "UTC";
  board.tree.write("spool/hub/X./X.hubN0003", "U root hub\nF D.hubN0003\nC rmail user3 dora\n");
  constexpr int64_t kMidnight = 1'705'276'800;  // 2024-01-15 00:00 UTC
  for (auto [job, hour] : {std::pair{"X.hubN0001", 2}, {"X.hubN0002", 5}, {"X.hubN0003", 9}}) {
    timespec times[2] = {{0, UTIME_OMIT}, {kMidnight + hour * 3600 + 17 * 60, 250}};
    std::string path = board.tree.path("spool/hub/X./" + std::string(job));
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  ASSERT_EQ(board.run().exit_code, 1);
  // Counted jobs that a later run meets again add no arrival.
  ASSERT_EQ(board.run().exit_code, 1);

  struct Hours {
    std::string by;
    int64_t by_arrival = 0;
    std::map<int, int64_t> messages;  // of the hours that have any
    bool operator==(const Hours&) const = default;
  };
  auto report = [this](std::vector<std::string> args) {
    args.insert(args.begin(), {"report", "-f", "json", "--by", "hour"});
    testing_support::RunResult run =
        testing_support::run_program(TALMAILCTL_BINARY, args, board.tree.root(), board.env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    nlohmann::json json = nlohmann::json::parse(run.out);
    Hours hours{json["hours_by"], json["hours_by_arrival"], {}};
    for (const nlohmann::json& row : json["hours"])
      if (row["messages"] != 0) hours.messages[row["hour"]] = row["messages"];
    return hours;
  };
  Hours stamps{"stamp", 0, {}};
  std::string log = board.tree.read(Board::kMailLog);
  for (std::size_t at = 0; (at = log.find(" Site: ", at)) != std::string::npos; ++at)
    ++stamps.messages[std::stoi(log.substr(at - 5, 2))];
  const Hours arrivals{"arrival", 4, {{2, 1}, {5, 1}, {9, 2}}};
  std::string host_log = board.tree.path(Board::kMailLog);
  EXPECT_EQ(report({host_log}), stamps);
  EXPECT_EQ(report({"--hours", "stamp", host_log}), stamps);
  EXPECT_EQ(report({"--hours", "arrival", host_log}), arrivals);
  EXPECT_EQ(report({"--hours", "arrival", "-c", "c:\\talmail.cfg"}), arrivals);

  testing_support::RunResult text = testing_support::run_program(
      TALMAILCTL_BINARY, {"report", "--by", "hour", "--hours", "arrival", host_log},
      board.tree.root(), board.env);
  EXPECT_TRUE(text.out.starts_with("Mail log " + host_log +
                                   ": all records\n\nHours of the day, by arrival (4 records), "
                                   "by stamp (0)\n"))
      << text.out;
}

// A system the run cannot look into is walked all the same, and says why:
// left out, its mail would be delivered uncounted without a word.
TEST_F(TaylorRun, ASystemTheRunCannotEnterUnderStarFailsTheRun) {
  if (::access(Board::kSetpriv, X_OK) != 0) GTEST_SKIP() << "no setpriv to run as another user";
  namespace fs = std::filesystem;
  board.set_sites({"*"});
  board.env["TALMAIL_EXIT"] = "unix";
  board.tree.write("spool/birch/X./X.birchN0001", "U root x\nF D.birchN0001\nC rmail anna\n");
  board.tree.write("spool/birch/D./D.birchN0001", kMail);
  fs::permissions(board.top.root(), fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(board.top.root()))
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666));
  fs::permissions(board.tree.path("spool/birch"), fs::perms::owner_all);
  testing_support::RunResult run = board.run_as_nobody();
  EXPECT_EQ(run.exit_code, 3) << run.out;
  EXPECT_NE(run.out.find("Sorry, could not read the directory of site >birch<: Permission denied."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(records().size(), 3u);
}

TEST_F(TaylorRun, AnUnknownLayoutEndsTheRunAtOnce) {
  // Replaces the value that SetUp() chose; the three mails are still waiting.
  board.env["TALMAIL_SPOOL_LAYOUT"] = "dos";
  testing_support::RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("Sorry, TALMAIL_SPOOL_LAYOUT is >dos<, which names no spool layout"),
            std::string::npos)
      << run.out;
  // The exit code is 1 for a run that counts its mails too, so the message and the missing log
  // show that this one ended early. Board makes no mail log itself.
  EXPECT_FALSE(board.tree.exists(Board::kMailLog));
}

}  // namespace
