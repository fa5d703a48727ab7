// Whole runs of talmail and talmailctl on a Linux node that a configuration
// file of host paths describes (talmail --config FILE): its console and its
// messages in host paths, and the same records as the board's own files
// give over the same spool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/node_fixture.h"
#include "support/run_fixture.h"
#include "support/temp_tree.h"

namespace {

using testing_support::mask_dates;
using testing_support::Node;
using testing_support::RunResult;

class NodeRun : public testing::Test {
 protected:
  void SetUp() override {
    node.add_mail("0001", "anna@larch.uucp");
    node.add_mail("0002", "dora@far.example");
  }
  std::string host(const std::string& relative) const { return node.tree.path(relative); }

  Node node;
};

TEST_F(NodeRun, CountsTheSpoolWithHostPathsAlone) {
  std::map<std::string, std::string> spool_before = node.tree.snapshot();
  RunResult run = node.run();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, std::string(testing_support::kBanner) + "Site List File:  <" +
                         host("etc/sites") + ">\nMaillogfile:     <" + host(Node::kMailLog) +
                         ">\nMail counttype:  <whole>\nSpooldirectory:  <" + host("spool") +
                         ">\nSpool layout:    <taylor>\nErrorlogfile:    <" +
                         host(Node::kErrorLog) +
                         ">\nSite-Aliase:     <larch larch.uucp>\n\n"
                         "Site: >hub<, To: >anna<, From: >joe@far<, Len: >27<\n"
                         "Site: >hub<, To: >dora@far.example<, From: >joe@far<, Len: >27<\n"
                         "\nReorganisation of maillogfile started ......  DONE !\n\n\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(mask_dates(node.tree.read(Node::kMailLog)),
            mask_dates(testing_support::crlf(
                "05-Mar-1994 09:12 Site: hub, To: anna, From: joe@far, Len: 27\n"
                "05-Mar-1994 09:12 Site: hub, To: dora@far.example, From: joe@far, Len: 27\n"
                "\nAmount:________05-Mar-1994 09:13\nTotal:   To: anna, Sum: 27\n\n")));
  std::map<std::string, std::string> spool_after = node.tree.snapshot();
  for (auto* files : {&spool_before, &spool_after}) {
    std::erase_if(*files, [](const auto& file) { return !file.first.starts_with("spool/"); });
  }
  EXPECT_EQ(spool_after, spool_before);
  // The error log beside the mail log.
  EXPECT_EQ(node.tree.list("lib"),
            (std::vector<std::string>{"mailadm", "talmail", "talmail.db", "talmail.lck"}));
  EXPECT_EQ(
      mask_dates(node.tree.read(Node::kErrorLog)),
      testing_support::errlog_text({"Address <dora@far.example> not used for amount summary."}));
  // Counted once: the next run finds the jobs counted.
  RunResult second = node.run();
  EXPECT_EQ(second.exit_code, 0) << second.out;
  EXPECT_NE(second.out.find("not counted again: 2\n"), std::string::npos) << second.out;
}

TEST_F(NodeRun, TheNodeNameComesFromTheUucpConfiguration) {
  node.tree.write("etc/uucp/config", "# The node.\nnodename larch\nrun-uuxqt never\n");
  node.set_config("uucp_config = \"{dir}/etc/uucp/config\"\ncount = \"body\"\n", "");
  node.add_mail("0001", "anna@larch");
  RunResult run = node.run();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("Mail counttype:  <body>\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Site-Aliase:     <larch >\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Site: >hub<, To: >anna<, From: >joe@far<, Len: >6<\n"), std::string::npos)
      << run.out;
}

TEST_F(NodeRun, TheFilesLayoutWinsOverTheVariableAndSaysSo) {
  node.env["TALMAIL_SPOOL_LAYOUT"] = "board";
  RunResult run = node.run();
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(run.out.starts_with(std::string(testing_support::kBanner) +
                                  "Note: TALMAIL_SPOOL_LAYOUT >board< is left aside, the "
                                  "configuration file names the spool layout taylor.\n"
                                  "Site List File:  <"))
      << run.out;
  EXPECT_NE(run.out.find("To: >anna<"), std::string::npos) << run.out;
}

// Its messages name the host paths of the file, in the error log beside the
// mail log too.
TEST_F(NodeRun, ItsMessagesNameHostPaths) {
  struct Case {
    const char* what;
    void (*arrange)(const Node& node);
    std::string said;    // "{dir}" for the tree's root
    std::string errlog;  // the error-log entry
    int exit_code;
  };
  const Case cases[] = {
      {"a mail log of two names",
       [](const Node& n) {
         n.tree.write(Node::kMailLog, "");
         ASSERT_EQ(::link(n.tree.path(Node::kMailLog).c_str(), n.tree.path("lib/twin").c_str()), 0);
       },
       "Sorry, the maillogfile >{dir}/lib/mailadm< has 2 names (hard links), a reorganisation "
       "would keep only one: remove the others !\n",
       "RUN: Maillogfile <{dir}/lib/mailadm> has more than one name.", 1},
      {"a lock file that is a directory", [](const Node& n) { n.tree.mkdir("lib/talmail.lck"); },
       "Sorry, the lock file >{dir}/lib/talmail.lck< of maillogfile >{dir}/lib/mailadm< is a "
       "directory, not a file of its own: remove it, the next run makes it anew !\n",
       "RUN: Lock file <{dir}/lib/talmail.lck> is not a file of its own.", 1},
      {"a spool that is missing",
       [](const Node& n) { std::filesystem::remove_all(n.tree.path("spool")); },
       "Sorry, could not change to directory >{dir}/spool<.\n", "", 245},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node fresh;
    c.arrange(fresh);
    RunResult run = fresh.run();
    auto in_tree = [&fresh](std::string text) {
      for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
        text.replace(at, 5, fresh.tree.root());
      return text;
    };
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_NE(run.out.find(in_tree(c.said)), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("c:\\"), std::string::npos) << run.out;
    if (c.errlog.empty()) continue;
    ASSERT_TRUE(fresh.tree.exists(Node::kErrorLog));
    EXPECT_EQ(mask_dates(fresh.tree.read(Node::kErrorLog)),
              testing_support::errlog_text({in_tree(c.errlog)}));
  }
}

TEST_F(NodeRun, AFileItCannotUseEndsTheRunBeforeAnythingIsRead) {
  node.set_config("spoool = \"/x\"\n");
  std::map<std::string, std::string> before = node.tree.snapshot();
  RunResult run = node.run();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, std::string(testing_support::kBanner) +
                         "Sorry, cannot use the node's configuration file >" + host(Node::kConfig) +
                         "<: line 8: unknown key \"spoool\"; the keys are layout, spool, sites, "
                         "log, count, node, alias, uucp_config, user, error_log, rates, "
                         "archive_after_days, archive_after_mib.\n\n");
  EXPECT_EQ(node.tree.snapshot(), before);
}

// The DOS path of a host path, as the board's files write it with C: the
// host root.
std::string dos_of(std::string host) {
  std::replace(host.begin(), host.end(), '/', '\\');
  return "c:" + host;
}

// The board's three lines and static file, and the node's file, over two
// copies of one spool: the same records, and the same walk on the console.
TEST(NodeAndBoard, TheBoardsFilesAndTheNodesFileGiveTheSameRecords) {
  for (const char* count : {"whole", "body"}) {
    SCOPED_TRACE(count);
    Node node;
    node.set_config("count = \"" + std::string(count) + "\"\n");
    node.add_mail("0001", "anna@larch.uucp");
    node.add_mail("0002", "larch!bert", "From: Kim <kim@far>\nSubject: x\n\nhello there\n");
    node.add_mail("0003", "dora@far.example");
    node.add_mail("0004", "CARL");
    node.tree.write("spool/hub/X./X.hubN0005", "U uucp hub\nF D.hubN0005\nC rnews\n");
    node.tree.write("spool/hub/D./D.hubN0005", "news");
    node.add_mail("0006", "emil@larch.uucp", "no header line at all");
    Node board;
    std::filesystem::copy(node.tree.path("spool"), board.tree.path("spool"),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    // The board's mail log and error log lie in the admin directory of its
    // Waffle directory, the root of the tree.
    board.tree.mkdir("admin");
    board.tree.write("talmail.cfg", dos_of(board.tree.path("etc/sites")) + "\n" +
                                        dos_of(board.tree.path("admin/mailadm")) + "\n" + count +
                                        "\n");
    board.tree.write("static",
                     "node: larch\nalias: larch.uucp\nspool: " + dos_of(board.tree.path("spool")) +
                         "\nwaffle: " + dos_of(board.tree.root()) + "\n");
    std::map<std::string, std::string> env = {{"TALMAIL_DRIVE_C", "/"},
                                              {"TALMAIL_SPOOL_LAYOUT", "taylor"},
                                              {"TALMAIL_EXIT", "unix"},
                                              {"WAFFLE", dos_of(board.tree.path("static"))}};
    RunResult by_board =
        testing_support::run_talmail({dos_of(board.tree.path("talmail.cfg"))}, board.start(), env);
    RunResult by_node = node.run();
    ASSERT_EQ(by_board.exit_code, 0) << by_board.out;
    ASSERT_EQ(by_node.exit_code, 0) << by_node.out;
    std::string records = mask_dates(node.tree.read(Node::kMailLog));
    EXPECT_EQ(records, mask_dates(board.tree.read("admin/mailadm")));
    EXPECT_EQ(mask_dates(node.tree.read(Node::kErrorLog)),
              mask_dates(board.tree.read("admin/talmail")));
    // Five records, and a block of four local users.
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 5 + 7) << records;
    // The walk and the end, behind the settings.
    std::size_t echo = by_node.out.find("\n\n");
    EXPECT_EQ(by_node.out.substr(echo), by_board.out.substr(by_board.out.find("\n\n")));
  }
}

class NodeCtl : public NodeRun {};

TEST_F(NodeCtl, CheckSaysWhatTheNodesFileGives) {
  RunResult check = node.ctl({"check"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  for (const std::string& line : std::vector<std::string>{
           "ok      configuration file  " + host(Node::kConfig) + ": read: a node's file (TOML)\n",
           std::string("ok      spool layout        taylor: from the configuration file\n"),
           "ok      node                larch: from " + host(Node::kConfig) + "\n",
           "ok      alias               larch.uucp: found\n",
           "ok      spool directory     " + host("spool") + ": entered\n",
           "ok      error log           " + host(Node::kErrorLog) +
               ": not made yet: the first entry makes it\n",
           "ok      site list           " + host("etc/sites") + ": 1 site\n",
           "ok      mail log            " + host(Node::kMailLog) +
               ": not made yet: the first run makes it\n",
           std::string("\nA run would find everything it needs.\n"),
       }) {
    EXPECT_NE(check.out.find(line), std::string::npos) << line << "\n" << check.out;
  }
  EXPECT_EQ(check.out.find("c:\\"), std::string::npos) << check.out;
  // Named by its name as CONFIGFILE, the same file.
  RunResult by_name = testing_support::run_program(
      TALMAILCTL_BINARY, {"check", host(Node::kConfig)}, node.start(), node.env);
  EXPECT_EQ(by_name.out, check.out);
}

TEST_F(NodeCtl, CheckNamesWhatIsWrongInTheFile) {
  node.set_config("user = \"uucp news\"\n");
  RunResult check = node.ctl({"check", "-q"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.out, "problem configuration file " + host(Node::kConfig) +
                           ": a node's file (TOML), cannot be used: line 8: user \"uucp news\": "
                           "not one user name: correct what the reason names (an example of the "
                           "file: examples/linux-uucp/talmail.conf)\n");
  RunResult queue = node.ctl({"queue"});
  EXPECT_EQ(queue.exit_code, 1);
  EXPECT_EQ(queue.err, "talmailctl: reading " + host(Node::kConfig) +
                           ": line 8: user \"uucp news\": not one user name\n");
}

TEST_F(NodeCtl, CheckNotesTheLayoutVariableLeftAside) {
  node.env["TALMAIL_SPOOL_LAYOUT"] = "board";
  RunResult check = node.ctl({"check"});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_NE(check.out.find("note    spool layout        taylor: from the configuration file; "
                           "TALMAIL_SPOOL_LAYOUT >board< is left aside\n"),
            std::string::npos)
      << check.out;
}

TEST_F(NodeCtl, QueueListsWhatTheRunCounts) {
  RunResult queue = node.ctl({"queue", "-f", "csv"});
  EXPECT_EQ(queue.exit_code, 0) << queue.err;
  EXPECT_NE(queue.out.find("\nhub,X.hubN0001,mail,anna,yes,"), std::string::npos) << queue.out;
  EXPECT_NE(queue.out.find("\nhub,X.hubN0002,mail,dora@far.example,no,"), std::string::npos)
      << queue.out;
  RunResult text = node.ctl({"queue"});
  EXPECT_TRUE(text.out.starts_with("Spool " + host("spool") + ", taylor layout of " +
                                   host(Node::kConfig) + ", count type whole"))
      << text.out;
  RunResult json = node.ctl({"queue", "-f", "json"});
  EXPECT_NE(json.out.find("\"spool\": \"" + host("spool") + "\""), std::string::npos) << json.out;
  ASSERT_EQ(node.run().exit_code, 0);
  RunResult after = node.ctl({"queue", "-f", "csv"});
  EXPECT_EQ(after.out.find("\nhub,"), std::string::npos) << after.out;
}

TEST_F(NodeCtl, ReportReadsTheNodesLogAndNamesTheNode) {
  ASSERT_EQ(node.run().exit_code, 0);
  RunResult report = node.ctl({"report", "-f", "html"});
  EXPECT_EQ(report.exit_code, 0) << report.err;
  EXPECT_NE(report.out.find("<p class=\"board\">larch</p>"), std::string::npos) << report.out;
  RunResult text = node.ctl({"report"});
  EXPECT_TRUE(text.out.starts_with("Mail log " + host(Node::kMailLog) + ": all records\n"))
      << text.out;
  RunResult refused = node.ctl({"report", "-o", host(Node::kErrorLog)});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "talmailctl: " + host(Node::kErrorLog) +
                             ": refused: it is the error log " + host(Node::kErrorLog) +
                             ", which the report would replace\n");
}

}  // namespace
