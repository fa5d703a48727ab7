// talmailctl queue against the run itself: the records that queue says the
// next run logs are the records that run then logs, one for one and in
// order, on the bundled example, on a board of every kind of job and on
// generated spools; and queue changes nothing on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/run_fixture.h"

using namespace testing_support;

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The records of a mail log as stored, without their date stamps.
std::vector<std::string> log_records(const std::string& log) {
  std::vector<std::string> records;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (line.rfind("Amount:", 0) == 0) break;
    if (line.find(" Site: ") == 17) records.push_back(line.substr(18));
    at = end + 2;
  }
  return records;
}

// The records that queue's listing says the next run logs.
std::vector<std::string> queue_records(const Json& queue) {
  std::vector<std::string> records;
  for (const Json& job : queue["jobs"]) {
    if (job["record"] != "record" && job["record"] != "ferr") continue;
    records.push_back("Site: " + job["site"].get<std::string>() +
                      ", To: " + job["recipient"].get<std::string>() +
                      ", From: " + job["sender"].get<std::string>() +
                      ", Len: " + std::to_string(job["length"].get<int64_t>()));
  }
  return records;
}

// The summary block's totals as "user sum", in their order.
std::vector<std::string> block_totals(const std::string& log) {
  std::vector<std::string> totals;
  std::size_t at = log.find("\r\nTotal:");
  while (at != std::string::npos) {
    std::size_t to = log.find("To: ", at) + 4;
    std::size_t comma = log.find(", Sum: ", to);
    std::size_t end = log.find("\r\n", comma);
    totals.push_back(log.substr(to, comma - to) + " " + log.substr(comma + 7, end - comma - 7));
    at = log.find("\r\nTotal:", end);
  }
  return totals;
}

std::vector<std::string> queue_totals(const Json& queue) {
  std::vector<std::string> totals;
  for (const Json& user : queue["users"])
    totals.push_back(user["user"].get<std::string>() + " " +
                     std::to_string(user["bytes"].get<int64_t>()));
  return totals;
}

struct Compared {
  Json queue;
  std::vector<std::string> logged;  // the records of the run that followed
};

// Lists the board's queue, checks that this changed nothing, runs talmail
// and gives the records that run added to the log.
Compared queue_then_run(const Board& board, const std::string& log_file, int queue_exit = 0) {
  auto before = board.top.snapshot();
  RunResult queue =
      run_program(TALMAILCTL_BINARY, {"queue", "-f", "json", "--charset", "none", board.args[0]},
                  board.tree.path(board.start), board.env);
  EXPECT_EQ(queue.exit_code, queue_exit) << queue.err;
  EXPECT_EQ(board.top.snapshot(), before);
  std::size_t old = board.tree.exists(log_file) ? log_records(board.tree.read(log_file)).size() : 0;
  RunResult run = board.run();
  EXPECT_EQ(run.exit_code, 1) << run.out;
  std::vector<std::string> logged = log_records(board.tree.read(log_file));
  logged.erase(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(old));
  return {Json::parse(queue.out), logged};
}

// The bundled example board, as a run started in its bin directory sees it.
void copy_example(Board& board) {
  fs::copy(std::string(TALMAIL_EXAMPLES_DIR) + "/bbs", board.tree.root(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  board.args = {"talmail.cfg"};
  board.start = "waffle/bin";
  board.env["WAFFLE"] = "c:\\waffle\\system\\static";
}

TEST(CtlQueue, TheExampleBoard) {
  Board board;
  copy_example(board);
  Compared compared = queue_then_run(board, "waffle/admin/mailadm");
  EXPECT_EQ(queue_records(compared.queue), compared.logged);
  EXPECT_EQ(compared.logged.size(), 6u);
  EXPECT_EQ(compared.queue["problems"], Json::array());
  // The waiting mail: its fragment, and no record.
  const Json& waiting = compared.queue["jobs"][5];
  EXPECT_EQ(waiting["execute_file"], "X0202.X");
  EXPECT_EQ(waiting["record"], "waiting");
  EXPECT_EQ(waiting["fragment"], "0202.D");
  EXPECT_EQ(waiting["data_file"], nullptr);
  EXPECT_EQ(compared.queue["sites"], Json::parse(R"([
      {"site": "oakhub", "jobs": 4, "records": 3, "bytes": 253, "waiting": 0},
      {"site": "millnet", "jobs": 3, "records": 2, "bytes": 161, "waiting": 1},
      {"site": "riverbox", "jobs": 2, "records": 1, "bytes": 56, "waiting": 0}])"));
  EXPECT_EQ(compared.queue["users"], Json::parse(R"([
      {"user": "anna", "records": 1, "bytes": 136},
      {"user": "bert", "records": 2, "bytes": 122},
      {"user": "dora", "records": 1, "bytes": 134}])"));
}

// A work list left over whose line names the example's first job in
// another case, or by a path: the run logs anna's mail once, as queue says,
// and a path is a problem for both.
TEST(CtlQueue, LeftOverLinesAsTheRunTakesThem) {
  struct LineCase {
    std::string line;
    int queue_exit;
    std::string problem;
  };
  const LineCase cases[] = {
      {"x0101.x", 0, ""},
      {"./X0101.X", 1,
       "site line 2 >oakhub<: the x.ok left over names ./X0101.X, a path and no file of the site "
       "directory: the run skips it, a failure"},
      {"..\\oakhub\\X0101.X", 1,
       "site line 2 >oakhub<: the x.ok left over names ..\\oakhub\\X0101.X, a path and no file "
       "of the site directory: the run skips it, a failure"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    Board board;
    copy_example(board);
    board.tree.write("waffle/spool/oakhub/x.ok", c.line + "\r\n");
    Compared compared = queue_then_run(board, "waffle/admin/mailadm", c.queue_exit);
    EXPECT_EQ(queue_records(compared.queue), compared.logged);
    EXPECT_EQ(compared.logged.size(), 6u);
    EXPECT_EQ(compared.queue["problems"], c.problem.empty() ? Json::array() : Json({c.problem}));
  }
}

// Every kind of job a site directory can hold, and the ways a site or its
// work list can keep the run from counting.
TEST(CtlQueue, EveryKindOfJob) {
  for (const char* count_type : {"whole\n", "body\n"}) {
    SCOPED_TRACE(count_type);
    Board board;
    board.set_count_type(count_type);
    board.set_sites({"hubnode", "# a comment", "farmnet", "nosuch", "HUBNODE", "zsite"});
    board.add_mail("hubnode", 1, "anna", "karl@hub", 120);
    board.add_mail("hubnode", 2, "fred@far.away", "karl@hub", 50);
    board.add_mail("hubnode", 3, "mbx!dora", "olga@hub", 70);
    board.add_mail("hubnode", 4, "hub!gus", "olga@hub", 40);
    board.add_execute_file("hubnode", "x0005.x", "B0005", "anna");  // its data file not there yet
    board.add_unreadable_mail("hubnode", 6, "bert");
    board.tree.write("spool/hubnode/X0007.X", crlf("U news hub\nF D.hubB0007\nC rnews\n"));
    board.tree.write("spool/hubnode/B0007.D", crlf("Path: hub\n\nnews\n"));
    board.tree.write("spool/hubnode/X0008.X", crlf("U uucp hub\nF D.hubB0008\nC uucp a b\n"));
    board.add_job("hubnode", "X0009.X", "B0009", "bert@mybox",
                  crlf("Received: by hub\nFrom: Karl <karl@hub>\n\nHi Bert\n"));
    // Left over by a run that stopped: its names come first, one of them
    // gone meanwhile.
    board.tree.write("spool/hubnode/x.ok", "X0009.X\r\r\nGONE.X\r\r\n");
    board.add_mail("farmnet", 1, "anna", "emil@farm", 30);
    board.add_mail("farmnet", 2, "anna", "emil@farm", 31);
    // The reading of a work list left over ends at a Ctrl-Z: what is added
    // behind it is not read.
    board.add_mail("zsite", 1, "dora", "wanda@z", 20);
    board.add_mail("zsite", 2, "dora", "wanda@z", 21);
    board.tree.write("spool/zsite/x.ok", "X0001.X\r\n\x1a");

    Compared compared = queue_then_run(board, Board::kMailLog, 1);
    EXPECT_EQ(queue_records(compared.queue), compared.logged);
    // HUBNODE reaches hubnode's directory again, whose jobs were given.
    EXPECT_EQ(compared.logged.size(), 9u);
    EXPECT_EQ(queue_totals(compared.queue), block_totals(board.tree.read(Board::kMailLog)));
    EXPECT_EQ(compared.queue["problems"],
              Json({"site line 4 >nosuch<: cannot be entered: No such file or directory; none of "
                    "its jobs is counted",
                    "site line 6 >zsite<: X0002.X is not counted: it would be listed behind a "
                    "Ctrl-Z in the x.ok left over"}));
    std::vector<std::string> states;
    for (const Json& job : compared.queue["jobs"]) {
      if (job["site"] == "hubnode") {
        states.push_back(job["execute_file"].get<std::string>() + " " +
                         job["kind"].get<std::string>() + " " + job["record"].get<std::string>());
      }
    }
    EXPECT_EQ(states, (std::vector<std::string>{
                          "X0009.X mail record", "GONE.X unreadable unreadable",
                          "X0001.X mail record", "X0002.X mail record", "X0003.X mail record",
                          "X0004.X mail record", "X0005.X mail waiting", "X0006.X mail ferr",
                          "X0007.X news none", "X0008.X other none"}));
  }
}

// However many site lines reach a directory, each of its jobs is counted
// once in a run, under the first of them; the later ones find nothing new.
TEST(CtlQueue, ADirectoryReachedTwiceIsCountedOnce) {
  Board board;
  board.set_sites({"hubnode", "farmnet", "HUBNODE", "hubnode"});
  board.add_mail("hubnode", 1, "anna", "karl@hub", 120);
  board.add_mail("hubnode", 2, "fred@far.away", "karl@hub", 50);
  board.add_mail("farmnet", 1, "anna", "emil@farm", 30);

  Compared compared = queue_then_run(board, Board::kMailLog);
  EXPECT_EQ(queue_records(compared.queue), compared.logged);
  EXPECT_EQ(compared.logged,
            (std::vector<std::string>{"Site: hubnode, To: anna, From: karl@hub, Len: 120",
                                      "Site: hubnode, To: fred@far.away, From: karl@hub, Len: 50",
                                      "Site: farmnet, To: anna, From: emil@farm, Len: 30"}));
  EXPECT_EQ(compared.queue["sites"], Json::parse(R"([
      {"site": "hubnode", "jobs": 2, "records": 2, "bytes": 170, "waiting": 0},
      {"site": "farmnet", "jobs": 1, "records": 1, "bytes": 30, "waiting": 0},
      {"site": "HUBNODE", "jobs": 0, "records": 0, "bytes": 0, "waiting": 0}])"));
  EXPECT_EQ(queue_totals(compared.queue), block_totals(board.tree.read(Board::kMailLog)));
  EXPECT_FALSE(board.tree.exists("spool/hubnode/x.ok"));
}

// Spools made at random from a fixed seed: jobs of every kind, data files
// of many shapes, work lists left over.
TEST(CtlQueue, GeneratedSpools) {
  const std::vector<std::string> recipients = {
      "anna",    "bert",          "dora@mybox", "mbx!emil", "fred@far.org",
      "hub!gus", "hub!mybox!ida", "jo@MYBOX",   "kai%hub",  "lu@box"};
  const std::vector<std::string> senders = {"From: Karl <karl@hub>", "From: olga@farm (Olga)",
                                            "From emil Mon Jan  3 09:30:00 1994", "X-From: joe",
                                            "Received: from hub"};
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto pick = [&random](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    Board board;
    std::vector<std::string> sites = {"hubnode", "farmnet", "oakhill"};
    board.set_sites(sites);
    for (const std::string& site : sites) {
      std::string left_over;
      for (int number = 1; number <= 40; ++number) {
        std::string digits = std::to_string(1000 + number);
        std::string job = (pick(2) ? "X" : "x") + digits + ".X";
        std::string command =
            pick(5) == 0 ? "C rnews" : "C rmail " + recipients[pick(recipients.size())];
        board.tree.write("spool/" + site + "/" + job,
                         crlf("U uucp hub\nF D.hubB" + digits + "\n" + command + "\n"));
        if (pick(10) == 0) left_over += job + "\r\r\n";
        std::size_t shape = pick(8);
        if (shape == 0) continue;  // the data file has not arrived
        // A directory of the data file's name in capitals shadows it: FERR.
        bool shadowed = shape == 1;
        if (shadowed) board.tree.mkdir("spool/" + site + "/B" + digits + ".D");
        std::string header = senders[pick(senders.size())] + "\nSubject: s\n";
        std::string body(pick(300), 'x');
        board.tree.write("spool/" + site + "/" + (shadowed || pick(2) ? "b" : "B") + digits + ".D",
                         crlf(header + (pick(4) ? "\n" : "") + body + "\n"));
      }
      if (!left_over.empty()) board.tree.write("spool/" + site + "/x.ok", left_over);
    }
    for (const char* count_type : {"whole\n", "body\n"}) {
      board.set_count_type(count_type);
      Compared compared = queue_then_run(board, Board::kMailLog);
      EXPECT_EQ(queue_records(compared.queue), compared.logged) << count_type;
      EXPECT_GT(compared.logged.size(), 60u);
    }
  }
}

TEST(CtlQueue, TextAndCsv) {
  Board board;
  board.set_sites({"hubnode"});
  board.add_mail("hubnode", 1, "anna", "karl, \"the\" sysop", 40);
  board.add_mail("hubnode", 2, "x@far", "ed\x1b[2J", 30);
  board.add_execute_file("hubnode", "X0003.X", "B0003", "bert");
  auto queue = [&board](const std::vector<std::string>& options) {
    std::vector<std::string> args = {"queue"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("c:\\talmail.cfg");
    return run_program(TALMAILCTL_BINARY, args, board.tree.root(), board.env);
  };
  RunResult text = queue({});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, R"(Spool c:\SPOOL of c:\talmail.cfg, count type whole (the whole data file)

Jobs, in the order of the next run's records
  site    execute_file kind recipient local fragment data_file record  sender            length
  hubnode X0001.X      mail anna      yes   0001.D   B0001.D   record  karl, "the" sysop     40
  hubnode X0002.X      mail x@far     no    0002.D   B0002.D   record  ed^[[2J               30
  hubnode X0003.X      mail bert      yes   0003.D   -         waiting -                      -

Sites
  site    jobs records bytes waiting
  hubnode    3       2    70       1

Local users
  user records bytes
  anna       1    40
)");
  RunResult jobs = queue({"-f", "csv"});
  EXPECT_EQ(
      jobs.out,
      "site,execute_file,kind,recipient,local,fragment,data_file,record,sender,length,logged_"
      "before,"
      "last_logged\r\n"
      "hubnode,X0001.X,mail,anna,yes,0001.D,B0001.D,record,\"karl, \"\"the\"\" sysop\",40,0,\r\n"
      "hubnode,X0002.X,mail,x@far,no,0002.D,B0002.D,record,ed\x1b[2J,30,0,\r\n"
      "hubnode,X0003.X,mail,bert,yes,0003.D,,waiting,,,,\r\n");
  EXPECT_EQ(queue({"-f", "csv", "-b", "site"}).out,
            "site,jobs,records,bytes,waiting\r\nhubnode,3,2,70,1\r\n");
  EXPECT_EQ(queue({"-f", "csv", "-b", "user"}).out, "user,records,bytes\r\nanna,1,40\r\n");
}

TEST(CtlQueue, FailuresAndUsage) {
  Board board;
  struct FailureCase {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exit_code;
    std::string err;  // <C> for drive C's root
  };
  std::map<std::string, std::string> no_waffle = board.env;
  no_waffle.erase("WAFFLE");
  std::map<std::string, std::string> unmapped = board.env;
  unmapped["WAFFLE"] = "d:\\static";
  const FailureCase cases[] = {
      {"no configuration file",
       {"queue"},
       board.env,
       2,
       "talmailctl: CONFIGFILE or --config FILE is required\n"},
      {"--by without csv",
       {"queue", "-b", "site", "c:\\talmail.cfg"},
       board.env,
       2,
       "talmailctl: queue: --by is for --format csv\n"},
      {"a configuration file that is missing",
       {"queue", "c:\\none.cfg"},
       board.env,
       1,
       "talmailctl: c:\\none.cfg (<C>/none.cfg): No such file or directory\n"},
      {"WAFFLE not set",
       {"queue", "c:\\talmail.cfg"},
       no_waffle,
       1,
       "talmailctl: WAFFLE is not set: it names the static file\n"},
      {"a static file on a drive that is not mapped",
       {"queue", "c:\\talmail.cfg"},
       unmapped,
       1,
       "talmailctl: static file d:\\static: drive D: is not mapped: set TALMAIL_DRIVE_D to the "
       "host directory that is D:\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult run = run_program(TALMAILCTL_BINARY, c.args, board.tree.root(), c.env);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, "");
    std::string err = c.err;
    std::size_t mark = err.find("<C>");
    if (mark != std::string::npos) err.replace(mark, 3, board.tree.root());
    EXPECT_EQ(run.err, err);
  }
  board.tree.remove("spool/sites");
  board.tree.remove("spool");
  RunResult no_spool =
      run_program(TALMAILCTL_BINARY, {"queue", "c:\\talmail.cfg"}, board.tree.root(), board.env);
  EXPECT_EQ(no_spool.exit_code, 1);
  EXPECT_EQ(no_spool.err, "talmailctl: spool directory c:\\SPOOL (" + board.tree.path("SPOOL") +
                              "): No such file or directory\n");
}

}  // namespace

namespace {

// A run before delivery logs the jobs it finds; they stay in the spool, and
// queue and check tell that the next run counts them again.  A job whose
// record differs (another length) is no match.
TEST(CtlQueue, JobsLoggedAlready) {
  Board board;
  board.set_sites({"hubnode"});
  board.add_mail("hubnode", 1, "anna", "hub!karl", 40);
  board.add_mail("hubnode", 2, "bert", "hub!karl", 30);
  board.env["TALMAIL_EXIT"] = "unix";
  ASSERT_EQ(board.run().exit_code, 0);
  ASSERT_EQ(board.run().exit_code, 0);
  board.add_mail("hubnode", 3, "dora", "hub!karl", 20);
  auto ctl = [&board](const std::vector<std::string>& args) {
    return run_program(TALMAILCTL_BINARY, args, board.tree.root(), board.env);
  };
  Json json = Json::parse(ctl({"queue", "-f", "json", "c:\\talmail.cfg"}).out);
  struct Expected {
    int64_t times;
    bool dated;
  };
  const Expected expected[] = {{2, true}, {2, true}, {0, false}};
  ASSERT_EQ(json["jobs"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(json["jobs"][i]["logged_before"], expected[i].times);
    EXPECT_EQ(json["jobs"][i]["last_logged"].is_string(), expected[i].dated);
  }
  RunResult text = ctl({"queue", "c:\\talmail.cfg"});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_NE(text.out.find("Logged already, by the look of it (the log keeps no job names"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("hubnode X0001.X: logged 2 times, last on " +
                          json["jobs"][0]["last_logged"].get<std::string>() +
                          ": a run now counts it again\n"),
            std::string::npos)
      << text.out;
  RunResult check = ctl({"check", "--quiet", "c:\\talmail.cfg"});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.out.rfind("warning jobs logged already: 2 jobs of the spool have a record", 0),
            0u)
      << check.out;
}

}  // namespace
