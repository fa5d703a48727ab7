// The text report on terminals of several widths: no line longer than the
// terminal, a row never wrapped, and a run of months without records in
// one line.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

using Json = nlohmann::json;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A log as a board makes it, two half years with ten months of silence
// between:
// users near and far, sites, senders with long addresses, a summary block
// at nine tenths whose totals the records back but one user's, a FERR
// record and a batched job's recipients logged as one.
std::string board_log() {
  std::mt19937 random(11);
  std::vector<std::string> users;
  for (int i = 0; i < 120; ++i)
    users.push_back("user" + std::to_string(i));
  for (int i = 0; i < 20; ++i)
    users.push_back("far" + std::to_string(i) + "@host" + std::to_string(i % 7) + ".example.org");
  users.push_back("(anna@larch.uucp) (dora@larch.uucp)");
  std::map<std::string, int64_t> sums;
  std::string log;
  constexpr int kRecords = 3000;
  for (int i = 0; i < kRecords; ++i) {
    int day = i * 365 / kRecords + (i >= kRecords / 2 ? 365 : 0);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d-%s-%d %02d:%02d", day % 28 + 1, kMonths[day / 31 % 12],
                  1994 + day / 365, i % 24, i % 60);
    if (i == kRecords * 9 / 10) {
      log += std::string("\nAmount:________") + stamp + "\n";
      for (const auto& [user, sum] : sums) {
        if (user.find('@') == std::string::npos)
          log +=
              "Total:   To: " + user + ", Sum: " + std::to_string(sum + (user == "user3")) + "\n";
      }
      log += "\n";
    }
    const std::string& user = users[random() % 3 == 0 ? random() % 5 : random() % users.size()];
    int site = static_cast<int>(random() % 20);
    int64_t length = 100 + random() % 40000;
    std::string sender = i == 7 ? "FERR"
                                : "site" + std::to_string(site) + "!person" +
                                      std::to_string(random() % 900) + "@node" +
                                      std::to_string(random() % 300) + ".uucp";
    sums[user] += length;
    log += std::string(stamp) + " Site: site" + std::to_string(site) + ", To: " + user +
           ", From: " + sender + ", Len: " + std::to_string(length) + "\n";
  }
  return crlf(log);
}

std::size_t characters(const std::string& line) {
  std::size_t count = 0;
  for (unsigned char c : line)
    count += (c & 0xC0) != 0x80;
  return count;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(ReportWidth, EveryLineFitsTheTerminal) {
  TempTree tree;
  tree.write("mailadm", board_log());
  auto ctl = [&tree](std::vector<std::string> args, const std::string& columns) {
    args.insert(args.begin(), "report");
    args.push_back(tree.path("mailadm"));
    std::map<std::string, std::string> env = {{"TALMAILCTL_TODAY", "2031-07-04"}};
    if (!columns.empty()) env.emplace("COLUMNS", columns);
    return run_program(TALMAILCTL_BINARY, args, tree.root(), env);
  };
  Json report = Json::parse(ctl({"-f", "json"}, "").out);
  struct WidthCase {
    std::string columns;  // COLUMNS; none: standard output is no terminal
    std::size_t width;
    bool every_column;
  };
  const WidthCase cases[] = {
      {"", 80, false}, {"60", 60, false}, {"80", 80, false}, {"132", 132, true}};
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.width);
    RunResult run = ctl({}, c.columns);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.out);
    for (const std::string& line : lines)
      EXPECT_LE(characters(line), c.width) << line;
    // Each user shown has one row, which begins with the name and ends
    // with the row's last column.
    for (std::size_t u = 0; u < 20; ++u) {
      std::string user = report["users"][u]["user"];
      std::size_t rows = 0;
      for (const std::string& line : lines)
        rows += line.starts_with("  " + user + " ");
      EXPECT_EQ(rows, 1u) << user;
    }
    EXPECT_EQ(run.out.find("left out for a width of") == std::string::npos, c.every_column);
    EXPECT_EQ(run.out.find("\n  User ") != std::string::npos, true);
    // The months without records between the two halves: the first, one
    // line, the last.
    std::string run_line = "  ...     (every month between, each 0 B)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), run_line), 1) << run.out;
    auto at = std::find(lines.begin(), lines.end(), run_line);
    ASSERT_NE(at, lines.end());
    EXPECT_TRUE(at[-1].starts_with("  1994-07        0")) << at[-1];
    EXPECT_TRUE(at[1].starts_with("  1995-05        0")) << at[1];
  }
}

// A name too long for the terminal is cut behind an ellipsis, its row kept
// on one line.
TEST(ReportWidth, ALongNameIsCut) {
  TempTree tree;
  const std::string name(100, 'n');
  tree.write("mailadm", crlf(record_text(name + "@far.example.org", 5)));
  RunResult run =
      run_program(TALMAILCTL_BINARY, {"report", "-b", "recipient", tree.path("mailadm")},
                  tree.root(), {{"COLUMNS", "60"}});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[4], "  " + std::string(42, 'n') + "\u2026        1   5 B");
  for (const std::string& line : lines)
    EXPECT_LE(characters(line), 60u) << line;
}

}  // namespace
