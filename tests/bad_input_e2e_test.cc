// Whole runs with one input file damaged at a time: every kind of file the
// program reads, each emptied, filled with junk, given NUL bytes, a megabyte
// line, CR-only line ends or a Ctrl-Z in the middle, replaced by a directory,
// or listed but not there to open.  Each case names what the run must say,
// what the mail log holds afterwards and what the error log gains (nothing,
// as often as not); no case may crash or hang, lose a record the log held,
// or leave a temporary file or work list behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_fixture.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

constexpr const char* kConfig = "talmail.cfg";
constexpr const char* kStatic = "waffle/static";
constexpr const char* kSites = "spool/sites";
constexpr const char* kWorkList = "spool/hubnode/x.ok";
constexpr const char* kExecute = "spool/hubnode/x0001.x";
constexpr const char* kData = "spool/hubnode/b0001.d";
constexpr const char* kLog = Board::kMailLog;
constexpr std::size_t kMegabyte = 1 << 20;

// Bytes with no line end, NUL, Ctrl-Z, blank or "#" among them.
const std::string kJunk = "\xde\xad\xbe\xef\x7f\xff\x1b[31m\x07\x08\xfe\xc0\x01\x1f";
const std::string kGoodStatic = "node: mybox\nalias: mbx\nspool: c:\\spool\nwaffle: c:\\waffle\n";
const std::string kOldRecord = record_text("anna", 10, "hub!old");
const std::string kNewRecord = record_text("anna", 100);

// The log as the board starts with it: one record and its block.
const std::string kOldLog = crlf(kOldRecord + block_text({{"anna", 10}}));
// The log after a run that logged the board's one mail.
const std::string kLogged = masked(kOldRecord + kNewRecord + block_text({{"anna", 110}}));
// What the error log holds from before: a run only ever appends.
const std::string kEarlierEntry = "01-Jan-1990 00:00 -- an entry of an earlier run\r\n";
const std::string kNoNewMail = "Now new email was found, no maillogfile reorganisation needed.";
const std::string kReorganised = "Reorganisation of maillogfile started ......  DONE !";

std::string text_with_nul(const char* before, const char* after) {
  return std::string(before) + '\0' + after;
}

enum class Shape {
  kBytes,
  kDirectory,  // a directory stands in the file's place
  kDangling,   // the directory holds the name, but it leads nowhere
  kShadowed,   // the search lists the file, its name opens a directory
  kCaseTwin,   // beside it a file of the same name in capitals holds `bytes`
};

struct BadInput {
  const char* file;
  const char* variant;
  Shape shape;
  std::string bytes;
  int exit_code;
  std::string says;                // the console holds this
  std::optional<std::string> log;  // the mail log afterwards; none: as it was
  // The entries the run appends to the error log, in their order.
  std::vector<std::string> errlog;
};

const std::vector<std::string> kNothingNew = {};

// A file of the bytes `content`.
BadInput bytes(const char* file, const char* variant, std::string content, std::string says,
               std::optional<std::string> log, std::vector<std::string> errlog, int exit_code = 1) {
  return {file,      variant,         Shape::kBytes,  std::move(content),
          exit_code, std::move(says), std::move(log), std::move(errlog)};
}

// A file of another shape: `twin` is what only kCaseTwin needs.
BadInput shaped(const char* file, const char* variant, Shape shape, std::string says,
                std::optional<std::string> log, std::vector<std::string> errlog,
                std::string twin = "") {
  return {file, variant,         shape,          std::move(twin),
          1,    std::move(says), std::move(log), std::move(errlog)};
}

// The log after a run that logged `records` behind the old record.
std::string logged(const std::string& records, const Totals& totals) {
  return masked(kOldRecord + records + block_text(totals));
}

const BadInput kCases[] = {
    // The configuration file: its lines count by position.
    bytes(kConfig, "empty", "", "Sorry, cannot open output logfile ><.", std::nullopt,
          {"ERROR: Cannot open output logfile...."}),
    bytes(kConfig, "binary junk", kJunk, "Sorry, cannot open output logfile ><.", std::nullopt,
          {"ERROR: Cannot open output logfile...."}),
    bytes(kConfig, "NUL bytes", text_with_nul("sites\nc:\\waffle\\admin\\mail", "adm\nwhole\n"),
          "Sorry, cannot open output logfile >c:\\waffle\\admin\\mail", std::nullopt,
          {"ERROR: Cannot open output logfile...."}),
    bytes(kConfig, "1 MB line", std::string(kMegabyte, 's') + "\nc:\\waffle\\admin\\mailadm\n",
          "Cound not open sitefile <" + std::string(198, 's') + ">.\n", std::nullopt,
          {"WORK: Cannot open sitefile <" + std::string(198, 's') + "> for reading."}),
    bytes(kConfig, "CR-only line ends", "sites\rc:\\waffle\\admin\\mailadm\rwhole\r",
          "Sorry, cannot open output logfile ><.", std::nullopt,
          {"ERROR: Cannot open output logfile...."}),
    // The mark ends the file before "body": whole data files are counted.
    bytes(kConfig, "Ctrl-Z in the middle",
          "sites\nc:\\waffle\\admin\\mailadm\n\x1a"
          "body\n",
          kReorganised, kLogged, kNothingNew),
    shaped(kConfig, "a directory", Shape::kDirectory, "Sorry, cannot open config file !",
           std::nullopt, kNothingNew),
    shaped(kConfig, "vanished", Shape::kDangling, "Sorry, cannot open config file !", std::nullopt,
           kNothingNew),

    // The Waffle static file: without "spool" the start-up ends after the banner.
    bytes(kStatic, "empty", "", "marlix: TALMAIL V1.41\n", std::nullopt, kNothingNew),
    bytes(kStatic, "binary junk", kJunk, "marlix: TALMAIL V1.41\n", std::nullopt, kNothingNew),
    bytes(kStatic, "NUL bytes",
          text_with_nul("node: mybox\nalias: mbx\nspool: c:\\sp", "ool\nwaffle: c:\\waffle\n"),
          "Sorry, could not change to directory >\\SP", std::nullopt, kNothingNew, 245),
    bytes(kStatic, "1 MB line", "#" + std::string(kMegabyte, 'x') + "\n" + kGoodStatic,
          kReorganised, kLogged, kNothingNew),
    bytes(kStatic, "CR-only line ends",
          "node: mybox\ralias: mbx\rspool: c:\\spool\rwaffle: c:\\waffle\r",
          "marlix: TALMAIL V1.41\n", std::nullopt, kNothingNew),
    bytes(kStatic, "Ctrl-Z in the middle",
          "node: mybox\nalias: mbx\n\x1aspool: c:\\spool\nwaffle: c:\\waffle\n",
          "marlix: TALMAIL V1.41\n", std::nullopt, kNothingNew),
    // The run ends before the error log's path is known: its entries are
    // dropped.
    shaped(kStatic, "a directory", Shape::kDirectory,
           "Error: Cannot open Waffle static file: <c:\\waffle\\static> !", std::nullopt,
           kNothingNew),
    shaped(kStatic, "vanished", Shape::kDangling,
           "Error: Cannot open Waffle static file: <c:\\waffle\\static> !", std::nullopt,
           kNothingNew),

    // The site list.
    bytes(kSites, "empty", "", kNoNewMail, std::nullopt, kNothingNew),
    bytes(kSites, "binary junk", kJunk, "Could not change to directory: >" + kJunk + "<",
          std::nullopt, {"WORK: Could not change directory to <" + kJunk + ">."}),
    bytes(kSites, "NUL bytes", text_with_nul("hubnode", "junk\n"),
          "Could not change to directory: >" + text_with_nul("hubnode", "junk<"), std::nullopt,
          {"WORK: Could not change directory to <" + text_with_nul("hubnode", "junk>.")}),
    bytes(kSites, "1 MB line", "#" + std::string(kMegabyte, 'x') + "\nhubnode\n", kReorganised,
          kLogged, kNothingNew),
    bytes(kSites, "CR-only line ends", "farmnet\rhubnode\r",
          "Could not change to directory: >farmnethubnode<", std::nullopt,
          {"WORK: Could not change directory to <farmnethubnode>."}),
    bytes(kSites, "Ctrl-Z in the middle", "nowhere\n\x1ahubnode\n",
          "Could not change to directory: >nowhere<\n" + kNoNewMail, std::nullopt,
          {"WORK: Could not change directory to <nowhere>."}),
    shaped(kSites, "a directory", Shape::kDirectory, "Cound not open sitefile <sites>.",
           std::nullopt, {"WORK: Cannot open sitefile <sites> for reading."}),
    shaped(kSites, "vanished", Shape::kDangling, "Cound not open sitefile <sites>.", std::nullopt,
           {"WORK: Cannot open sitefile <sites> for reading."}),

    // A work list left over by an earlier run.
    bytes(kWorkList, "empty", "", kReorganised, kLogged, kNothingNew),
    // A last line without its line end must not swallow the next name.
    bytes(kWorkList, "binary junk", kJunk, kReorganised, kLogged,
          {"MAILTYPE: Could not open file <" + kJunk + "> for reading."}),
    bytes(kWorkList, "NUL bytes", std::string(3, '\0') + "\r\r\n",
          "Coud not open >^@^@^@<", kLogged,
          {"MAILTYPE: Could not open file <" + std::string(3, '\0') + "> for reading."}),
    bytes(kWorkList, "1 MB line", std::string(kMegabyte, 'y') + "\r\r\n",
          "Coud not open >" + std::string(kMegabyte, 'y') + "<", kLogged,
          {"MAILTYPE: Could not open file <" + std::string(kMegabyte, 'y') + "> for reading."}),
    // CR is no line end: the name is listed and not added a second time.
    bytes(kWorkList, "CR-only line ends", "X0001.X\r", kReorganised, kLogged, kNothingNew),
    // The mark ends the work list: the job is not read in this run.
    bytes(kWorkList, "Ctrl-Z in the middle", "\x1a", kNoNewMail, std::nullopt, kNothingNew),
    shaped(kWorkList, "a directory", Shape::kDirectory, "Could not open X.OK for writing !",
           std::nullopt,
           {"ERROR: Cannot open X.OK for writing.... !",
            "WORK_IN_SPOOLDIR: Could not open X.OK of site <hubnode>."}),
    shaped(kWorkList, "vanished", Shape::kDangling, "Could not open X.OK for writing !",
           std::nullopt, {"ERROR: Cannot open X.OK for writing.... !"}),

    // The execute file, from a remote site.
    bytes(kExecute, "empty", "", kNoNewMail, std::nullopt, kNothingNew),
    bytes(kExecute, "binary junk", kJunk, kNoNewMail, std::nullopt, kNothingNew),
    bytes(kExecute, "NUL bytes", text_with_nul("F D.B0001\nC rmail an", "na\n"), "To: >an^@na<",
          logged(record_text(text_with_nul("an", "na"), 100),
                 {{"anna", 10}, {text_with_nul("an", "na"), 100}}),
          kNothingNew),
    bytes(kExecute, "1 MB line", "F D.B0001\nC rmail " + std::string(kMegabyte, 'a') + "\n",
          kReorganised,
          logged(record_text(std::string(499, 'a'), 100),
                 {{"anna", 10}, {std::string(499, 'a'), 100}}),
          kNothingNew),
    bytes(kExecute, "CR-only line ends", "F D.B0001\rC rmail anna\r", kNoNewMail, std::nullopt,
          kNothingNew),
    bytes(kExecute, "Ctrl-Z in the middle",
          "F D.B0001\n\x1a"
          "C rmail anna\n",
          kNoNewMail, std::nullopt, kNothingNew),
    shaped(kExecute, "a directory", Shape::kDirectory, kNoNewMail, std::nullopt, kNothingNew),
    shaped(kExecute, "vanished", Shape::kShadowed, "Coud not open >X0001.X<", std::nullopt,
           {"MAILTYPE: Could not open file <X0001.X> for reading."}),

    // The data file, from a remote site.
    bytes(kData, "empty", "", kReorganised,
          logged(record_text("anna", 0, "UNKNOWN-ERR"), {{"anna", 10}}), kNothingNew),
    bytes(kData, "binary junk", kJunk, kReorganised,
          logged(record_text("anna", static_cast<int64_t>(kJunk.size()), "UNKNOWN-ERR"),
                 {{"anna", 10 + static_cast<int64_t>(kJunk.size())}}),
          kNothingNew),
    bytes(kData, "NUL bytes", text_with_nul("From: ka", "rl@hub\n\nbody\n"), "From: > ka^@rl@hub<",
          logged(record_text("anna", 22, text_with_nul(" ka", "rl@hub")), {{"anna", 32}}),
          kNothingNew),
    bytes(kData, "1 MB line", "From: " + std::string(kMegabyte, 'k') + "\n\nbody\n", kReorganised,
          logged(record_text("anna", 6 + kMegabyte + 7, " " + std::string(498, 'k')),
                 {{"anna", 10 + 6 + kMegabyte + 7}}),
          kNothingNew),
    bytes(kData, "CR-only line ends", "From: karl@hub\r\rbody\r", kReorganised,
          logged(record_text("anna", 21, " karl@hubbody"), {{"anna", 31}}), kNothingNew),
    // The header behind the mark is not read.
    bytes(kData, "Ctrl-Z in the middle",
          "X-Head: 1\n\x1a"
          "From: evil@x\n\n",
          kReorganised, logged(record_text("anna", 25, "UNKNOWN-ERR"), {{"anna", 35}}),
          kNothingNew),
    shaped(kData, "a directory", Shape::kDirectory, kNoNewMail, std::nullopt, kNothingNew),
    shaped(kData, "vanished", Shape::kShadowed, "From: FERR, Len: 0",
           logged(record_text("anna", 0, "FERR"), {{"anna", 10}}), kNothingNew),

    // The mail log itself.
    bytes(kLog, "empty", "", kReorganised, masked(kNewRecord + block_text({{"anna", 100}})),
          kNothingNew),
    // A last line without its line end must not swallow the record appended.
    bytes(kLog, "binary junk", kJunk, kReorganised,
          masked(kNewRecord + block_text({{"anna", 100}})), kNothingNew),
    bytes(kLog, "NUL bytes", crlf(record_text("anna", 10, text_with_nul("hub!o", "ld"))),
          kReorganised,
          masked(record_text("anna", 10, text_with_nul("hub!o", "ld")) + kNewRecord +
                 block_text({{"anna", 110}})),
          kNothingNew),
    bytes(kLog, "1 MB line",
          crlf(record_text("anna", 10, std::string(kMegabyte, 'o')) + block_text({{"anna", 10}})),
          kReorganised,
          masked(record_text("anna", 10, std::string(kMegabyte, 'o')) + kNewRecord +
                 block_text({{"anna", 110}})),
          kNothingNew),
    // One line of text mode: a record line, whose last ", Len: " gives 10.
    bytes(
        kLog, "CR-only line ends",
        [] {
          std::string log = kOldRecord + block_text({{"anna", 10}});
          std::replace(log.begin(), log.end(), '\n', '\r');
          return log;
        }(),
        kReorganised,
        [] {
          std::string line = kOldRecord + block_text({{"anna", 10}});
          std::erase(line, '\n');
          return masked(line + "\n" + kNewRecord + block_text({{"anna", 110}}));
        }(),
        kNothingNew),
    // In the mail log the mark is an ordinary character: the record behind
    // it is read and counted.
    bytes(kLog, "Ctrl-Z in the middle", kOldLog + "\x1a\r\n" + crlf(record_text("bert", 5)),
          kReorganised, logged(record_text("bert", 5) + kNewRecord, {{"anna", 110}, {"bert", 5}}),
          kNothingNew),
    shaped(kLog, "a directory", Shape::kDirectory,
           "Sorry, cannot open output logfile >c:\\waffle\\admin\\mailadm<.", std::nullopt,
           {"ERROR: Cannot open output logfile...."}),
    shaped(kLog, "vanished", Shape::kDangling,
           "Sorry, cannot open output logfile >c:\\waffle\\admin\\mailadm<.", std::nullopt,
           {"ERROR: Cannot open output logfile...."}),
    // The rewrite must create the new log under the name it moved away, not
    // open the other file.
    shaped(kLog, "a second log named in capitals", Shape::kCaseTwin, kReorganised, kLogged,
           kNothingNew, crlf(kOldRecord)),
    // Cut inside its last Total line: the record appended must stay a record
    // of its own, and the sum must not read the record's date stamp.
    bytes(kLog, "cut in its last line",
          crlf(kOldRecord + "\nAmount:________05-Mar-1994 09:13\n") + "Total:   To: anna, Sum: 10",
          kReorganised, kLogged, kNothingNew),
};

// The shadowing directory of a searched file: its name in capitals.
std::string capitals(const std::string& file) {
  std::string upper = file;
  std::size_t name = upper.find_last_of('/') + 1;
  for (std::size_t i = name; i < upper.size(); ++i)
    upper[i] = static_cast<char>(std::toupper(upper[i]));
  return upper;
}

void damage(const Board& board, const BadInput& c) {
  std::string path = board.tree.path(c.file);
  switch (c.shape) {
    case Shape::kBytes:
      board.tree.write(c.file, c.bytes);
      break;
    case Shape::kDirectory:
      fs::remove(path);
      board.tree.mkdir(c.file);
      break;
    case Shape::kDangling:
      fs::remove(path);
      fs::create_symlink("gone", path);
      break;
    case Shape::kShadowed:
      board.tree.mkdir(capitals(c.file));
      break;
    case Shape::kCaseTwin:
      board.tree.write(capitals(c.file), c.bytes);
      break;
  }
}

TEST(BadInputE2E, EveryKindOfInputFile) {
  for (const BadInput& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ", " + c.variant);
    Board board;
    board.set_sites({"hubnode"});
    board.add_mail("hubnode", 1, "anna", "hub!karl", 100);
    board.tree.write(kLog, kOldLog);
    board.tree.write(Board::kErrorLog, kEarlierEntry);
    std::string old_log = board.log();
    damage(board, c);

    RunResult run = board.run();
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
    std::string_view file = c.file;
    bool log_replaced =
        file == kLog && (c.shape == Shape::kDirectory || c.shape == Shape::kDangling);
    if (!log_replaced) {
      EXPECT_EQ(board.log(), c.log.value_or(old_log));
    }
    if (c.shape == Shape::kCaseTwin) {
      EXPECT_EQ(board.tree.read(capitals(c.file)), c.bytes);
    }
    EXPECT_EQ(board.errlog(), mask_dates(kEarlierEntry) + errlog_text(c.errlog));
    EXPECT_FALSE(board.tree.exists("waffle/admin/tmpmadm.mrx"));
    if (file != kWorkList) {
      EXPECT_FALSE(board.tree.exists(kWorkList));
    }
    EXPECT_TRUE(board.tree.exists(kExecute) && board.tree.exists(kData));
  }
}

}  // namespace
