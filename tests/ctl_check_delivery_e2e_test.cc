// talmailctl check on a Linux node: whether uucico or a cron job delivers
// the waiting jobs before talmail counts them, read from a copy of the
// node's /etc (TALMAILCTL_ROOT) that each case sets up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_fixture.h"

using namespace testing_support;

namespace {

using Json = nlohmann::json;

constexpr const char* kNever = "# the node's configuration\nrun-uuxqt never\n";
// Debian's hourly poll as it ends: uuxqt for whatever the calls brought.
constexpr const char* kUudemonHr =
    "#! /bin/sh\n# poll the systems of /etc/uucp/Poll\nPATH=/bin:/usr/bin:/usr/sbin\n"
    "uucico -q -D -Shubnode\n\n# Run uuxqt, which may not have been run by uucico.\nuuxqt\n\n"
    "exit 0\n";
constexpr const char* kDebianCronD =
    "# Every hour start the uudemon.hr.\n"
    "8 * * * *      uucp    [ -x /usr/lib/uucp/uudemon.hr ] && /usr/lib/uucp/uudemon.hr\n"
    "#12 * * * *    uucp    /usr/sbin/uucico -r1 -x3 -f -s<system>\n";

// A file that cannot be opened fails the test by its name and yields an empty string; the caller
// still goes on with that.
std::string example_file(const std::string& name) {
  std::ifstream file(std::string(TALMAIL_EXAMPLES_DIR) + "/" + name);
  EXPECT_TRUE(file.is_open()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A Taylor spool with one waiting job, and a node root below the scratch
// tree, outside drive C:, that holds what each case writes.
class NodeBoard : public Board {
 public:
  // The spool holds a complete job, its execute file and the data file this names, so that nothing
  // but what a case writes below the node's root should decide the outcome.
  NodeBoard() {
    set_sites({"hubnode"});
    tree.write("spool/hubnode/X./X.hubnodeN0001",
               "U root hubnode\nF D.hubnodeN0001\nC rmail anna\n");
    tree.write("spool/hubnode/D./D.hubnodeN0001", "From: karl@hub\n\nhi\n");
    // Made even when a case writes nothing there, so that "no configuration file" means a missing
    // file in an /etc that exists.
    top.mkdir("node/etc");
    // Without the taylor layout the check has no findings on delivery at all, as the last test
    // shows by erasing this variable.
    env["TALMAIL_SPOOL_LAYOUT"] = "taylor";
    env["TALMAILCTL_ROOT"] = top.path("node");
  }

  // The path is given as the node knows it, with its leading slash: "/etc/crontab" lands in
  // node/etc/crontab. It is joined without a separator, so the slash must be there.
  void write(const std::string& path, const std::string& text) const {
    top.write("node" + path, text);
  }

  // The options go before the configuration's path, which stays the last argument. Each call
  // starts a new process with env as it is at that moment, so a test may change env between two
  // checks.
  RunResult check(const std::vector<std::string>& options = {}) const {
    std::vector<std::string> args = {"check", "-f", "json"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("c:\\talmail.cfg");
    return run_program(TALMAILCTL_BINARY, args, tree.path(start), env);
  }

  // `text` with <NODE> for the node's root.
  std::string placed(std::string text) const {
    const std::string mark = "<NODE>";
    // The search goes on from where the path was put in, so it ends only because that path does
    // not hold the mark itself.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, mark.size(), top.path("node"));
    return text;
  }
};

// The findings of the node's delivery, each as "verdict item value: found".
std::vector<std::string> delivery_findings(const Json& json) {
  std::vector<std::string> found;
  for (const Json& finding : json["findings"]) {
    // Findings on other items are left out, so that a case can compare the whole list, in the
    // order reported, without naming what does not concern delivery.
    if (finding["item"] != "UUCP configuration" && finding["item"] != "cron") continue;
    found.push_back(finding["verdict"].get<std::string>() + " " +
                    finding["item"].get<std::string>() + " " + finding["value"].get<std::string>() +
                    ": " + finding["found"].get<std::string>());
  }
  return found;
}

// The findings are the complete list in its order, not a selection. The exit code is not stated
// but follows from them: 1 if one begins with "problem", else 0, so a warning alone leaves it at
// 0.
struct DeliveryCase {
  const char* what;
  std::function<void(const NodeBoard&)> make;
  std::vector<std::string> findings;  // <NODE> as in NodeBoard::placed()
};

// For the cases that write kNever to /etc/uucp/config; the cron findings are then the only ones
// that differ between them.
const std::string kNeverFound =
    "ok UUCP configuration /etc/uucp/config: run-uuxqt never (line 2): uucico leaves the jobs "
    "it receives waiting for the count";
const std::string kDelivered = "delivering the waiting jobs before talmail counts them";

// Singular and plural follow each number on its own: cron_ok(1, 0) gives "1 cron table and 0
// scripts". A case with a cron problem does not expect this line, but one with an unreadable table
// expects it beside the warning, with that table not counted.
std::string cron_ok(int tables, int scripts) {
  return "ok cron /etc/crontab, /etc/cron.d: " + std::to_string(tables) + " cron table" +
         (tables == 1 ? "" : "s") + " and " + std::to_string(scripts) + " script" +
         (scripts == 1 ? "" : "s") + " that they start, read: none starts uuxqt before a count";
}

// The strings above are built at run time in the order of their definition, and this table copies
// them while it is built itself, so it must stay behind kNeverFound and kDelivered.
const DeliveryCase kCases[] = {
    {"run-uuxqt never, no cron table",
     [](const NodeBoard& b) { b.write("/etc/uucp/config", kNever); },
     {kNeverFound, cron_ok(0, 0)}},
    {"run-uuxqt commented out",
     [](const NodeBoard& b) { b.write("/etc/uucp/config", "#run-uuxqt never\nnodename larch\n"); },
     {"problem UUCP configuration /etc/uucp/config: no run-uuxqt line: uucico runs uuxqt after "
      "its calls, " +
          kDelivered,
      cron_ok(0, 0)}},
    {"no configuration file",
     [](const NodeBoard&) {},
     {"problem UUCP configuration /etc/uucp/config: not there: uucico runs uuxqt after its "
      "calls, " +
          kDelivered,
      cron_ok(0, 0)}},
    {"run-uuxqt once, the last line that sets it",
     [](const NodeBoard& b) {
       b.write("/etc/uucp/config", "run-uuxqt never\nrun-uuxqt \\\n  once  # per run\n");
     },
     {"problem UUCP configuration /etc/uucp/config: run-uuxqt once (line 2): uucico runs uuxqt "
      "after its calls, " +
          kDelivered,
      cron_ok(0, 0)}},
    {"keyword and value in other letters",
     [](const NodeBoard& b) { b.write("/etc/uucp/config", "nodename larch\nRun-UUXQT Never\n"); },
     {"ok UUCP configuration /etc/uucp/config: run-uuxqt Never (line 2): uucico leaves the jobs "
      "it receives waiting for the count",
      cron_ok(0, 0)}},
    {"Debian's cron.d file, whose uudemon.hr ends with uuxqt",
     [](const NodeBoard& b) {
       b.write("/etc/uucp/config", kNever);
       b.write("/etc/cron.d/uucp", kDebianCronD);
       b.write("/usr/lib/uucp/uudemon.hr", kUudemonHr);
     },
     {kNeverFound,
      "problem cron /usr/lib/uucp/uudemon.hr line 7: runs uuxqt (\"uuxqt\") when cron runs "
      "/etc/cron.d/uucp line 2, " +
          kDelivered}},
    {"a cron table that runs uuxqt itself, and one after a count",
     [](const NodeBoard& b) {
       b.write("/etc/uucp/config", kNever);
       b.write("/etc/crontab",
               "SHELL=/bin/sh\nMAILTO = root\n*/10 * * * * uucp /usr/sbin/uuxqt -x2 >/dev/null\n"
               "@hourly uucp talmail cfg && uuxqt\n");
     },
     {kNeverFound,
      "problem cron /etc/crontab line 3: runs uuxqt (\"*/10 * * * * uucp /usr/sbin/uuxqt -x2 "
      ">/dev/null\"), " +
          kDelivered}},
    {"a script of run-parts that runs uuxqt through su",
     [](const NodeBoard& b) {
       b.write("/etc/uucp/config", kNever);
       b.write("/etc/crontab", "17 * * * * root cd / && run-parts --report /etc/cron.hourly\n");
       // The continued command is quoted as one line: the blank before the backslash and the two
       // that indent the next line make the three blanks before "uuxqt" in the expected text. Its
       // line number is that of its first part, 2.
       b.write("/etc/cron.hourly/uucp", "#!/bin/sh\nsu uucp -s /bin/sh -c \\\n  \"uuxqt\"\n");
       // Its name has dots, and run-parts by default passes over such names, so the uuxqt in it
       // must not be reported.
       b.write("/etc/cron.hourly/uucp.dpkg-old", "#!/bin/sh\nuuxqt\n");
     },
     {kNeverFound,
      "problem cron /etc/cron.hourly/uucp line 2: runs uuxqt (\"su uucp -s /bin/sh -c   "
      "\"uuxqt\"\") when cron runs /etc/crontab line 1, " +
          kDelivered}},
    {"the cron.d file that TALMAIL ships in place of Debian's",
     [](const NodeBoard& b) {
       b.write("/etc/uucp/config", kNever);
       // The script with its uuxqt lies there as well, yet one table and no script are expected:
       // an edit of the shipped example that made the check follow uudemon.hr again fails here.
       b.write("/etc/cron.d/uucp", example_file("linux-uucp/uucp.cron"));
       b.write("/usr/lib/uucp/uudemon.hr", kUudemonHr);
     },
     {kNeverFound, cron_ok(1, 0)}},
    {"a script that runs uuxqt, started after a count; a program that is no script",
     [](const NodeBoard& b) {
       b.write("/etc/uucp/config", kNever);
       // Of the two programs started, only deliver is a script, hence cron_ok(1, 1). It is read
       // and does run uuxqt, but stands behind the count.
       b.write("/etc/cron.d/talmail",
               "*/5 * * * * uucp talmail cfg && /usr/local/bin/deliver\n"
               "0 * * * * uucp /usr/sbin/uucico -r1 -q\n");
       b.write("/usr/local/bin/deliver", "#!/usr/bin/env bash\nexec uuxqt\n");
       // The literal is split because a hex escape takes in every hex digit that follows: joined,
       // the E of ELF would become part of it. The line "uuxqt" inside must not count, since the
       // file is no script.
       b.write("/usr/sbin/uucico", std::string("\x7f"
                                               "ELF\x02\x01\x01\nuuxqt\n"));
     },
     {kNeverFound, cron_ok(1, 1)}},
    {"a cron table that cannot be read",
     [](const NodeBoard& b) {
       b.write("/etc/uucp/config", kNever);
       // mkfifo() makes no parent directories, and no earlier write of this case made this one.
       b.top.mkdir("node/etc/cron.d");
       // A plain open of a FIFO for reading waits for a writer, and none comes here: the check has
       // to look at the kind of file first, or this case would hang.
       ASSERT_EQ(::mkfifo(b.top.path("node/etc/cron.d/pipe").c_str(), 0644), 0);
     },
     {kNeverFound,
      "warning cron /etc/cron.d/pipe: cannot be read: not a plain file; whether it starts uuxqt "
      "before a count is not known",
      cron_ok(0, 0)}},
};

TEST(CtlCheckDelivery, RunUuxqtAndCronJobsOfTheNode) {
  for (const DeliveryCase& c : kCases) {
    SCOPED_TRACE(c.what);
    NodeBoard board;
    c.make(board);
    // Taken after the case is set up and over the whole scratch tree, so it covers the node's
    // files as well as the board's.
    auto before = board.top.snapshot();
    RunResult run = board.check();
    Json json = Json::parse(run.out);
    std::vector<std::string> expected;
    for (const std::string& line : c.findings)
      expected.push_back(board.placed(line));
    EXPECT_EQ(delivery_findings(json), expected);
    // Derived from the expected findings rather than the reported ones, so a wrong verdict cannot
    // excuse a wrong exit code.
    bool problem = false;
    for (const std::string& line : c.findings)
      problem = problem || line.starts_with("problem");
    EXPECT_EQ(run.exit_code, problem ? 1 : 0) << run.out;
    EXPECT_EQ(board.top.snapshot(), before);
  }
}

// Each problem names its fix: the line to change, or the cron line that
// TALMAIL ships in place of Debian's.
TEST(CtlCheckDelivery, ProblemsNameTheirFixes) {
  // Three faults at once, each with a fix of its own. The problems are expected with the
  // configuration first, then /etc/crontab, then /etc/cron.d, though the files are written in
  // another order.
  NodeBoard board;
  board.write("/etc/uucp/config", "run-uuxqt percall\n");
  board.write("/etc/cron.d/uucp", kDebianCronD);
  board.write("/usr/lib/uucp/uudemon.hr", kUudemonHr);
  board.write("/etc/crontab", "0 * * * * uucp uuxqt\n");
  Json json = Json::parse(board.check().out);
  const std::string unit = "; talmail-uuxqt.service runs uuxqt after each count that went well";
  EXPECT_EQ(json["problems"],
            Json({"UUCP configuration /etc/uucp/config: run-uuxqt percall (line 1): uucico runs "
                  "uuxqt after its calls, " +
                      kDelivered + ": make line 1 of /etc/uucp/config \"run-uuxqt never\"" + unit,
                  "cron /etc/crontab line 1: runs uuxqt (\"0 * * * * uucp uuxqt\"), " + kDelivered +
                      ": remove line 1 of /etc/crontab, or start uuxqt there only after a count "
                      "that went well (talmail ... && uuxqt)" +
                      unit,
                  "cron /usr/lib/uucp/uudemon.hr line 7: runs uuxqt (\"uuxqt\") when cron runs "
                  "/etc/cron.d/uucp line 2, " +
                      kDelivered +
                      ": replace /etc/cron.d/uucp line 2 by the line of "
                      "/usr/share/doc/talmail/examples/linux-uucp/uucp.cron, which runs "
                      "uudemon.hr without its uuxqt" +
                      unit}));
  for (const Json& finding : json["findings"]) {
    if (finding["item"] == "UUCP configuration") {
      // The texts name the file as the node knows it, /etc/uucp/config, while host_path tells
      // where below TALMAILCTL_ROOT it was read.
      EXPECT_EQ(finding["host_path"], board.top.path("node/etc/uucp/config"));
    }
  }
}

// --uucp-config names the node's configuration, taken as it stands; the
// board's layout reads none.
TEST(CtlCheckDelivery, TheConfigurationGivenAndTheBoardsLayout) {
  // No /etc/uucp/config is written below the node's root, so the "ok" can only come from the file
  // given. Its path is taken without TALMAILCTL_ROOT before it, while the cron tables are still
  // looked for below that root.
  NodeBoard board;
  board.top.write("uucp.conf", kNever);
  Json json = Json::parse(board.check({"--uucp-config", board.top.path("uucp.conf")}).out);
  EXPECT_EQ(delivery_findings(json),
            (std::vector<std::string>{"ok UUCP configuration " + board.top.path("uucp.conf") +
                                          ": run-uuxqt never (line 2): uucico leaves the jobs it "
                                          "receives waiting for the count",
                                      cron_ok(0, 0)}));
  // In the board's layout neither the configuration nor the cron tables may yield a finding, not
  // even an "ok".
  board.env.erase("TALMAIL_SPOOL_LAYOUT");
  EXPECT_EQ(delivery_findings(Json::parse(board.check().out)), std::vector<std::string>());
}

}  // namespace
