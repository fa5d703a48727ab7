// The rewrite of a mail log of any bytes, checked against a reading of the
// log of this file's own, made from the log's reading rules alone:
//
//   - the lines are split at line feeds, every carriage return dropped; a
//     Ctrl-Z is an ordinary byte, and a last line without its line end is a
//     line;
//   - an Amount line begins with "Amount:", a Total line with "Total:"; a
//     record line holds "To:" and is neither;
//   - the first Amount line starts the old block: every line in front of it
//     that holds "To:" is kept (a Total line among them) and none counted;
//     behind it (everywhere, without one) the record lines are kept and
//     counted, the Total lines counted; every other line goes;
//   - the user is the text after the first "To: " up to the first "," behind
//     it, trailing blanks cut but never its first character; a line without
//     "To: " names none;
//   - the amount is the signed decimal, after white space, behind the last
//     ", Len: " of a record line or the last "Sum: " of a Total line (0
//     without one), held at the 64-bit bounds, and so are the sums;
//   - a user holding "!", "%" or "@" is not totalled, and the error log
//     gets "Address <user> not used for amount summary." for each counted
//     line of such a user; the others are totalled, each under its exact
//     name, in the order first met among the counted lines.
//
// The new log is the kept lines, then one summary block with those totals.
// A rewrite that fails must leave the log as it was.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "maillog/rewrite.h"
#include "platform/drives.h"
#include "scratch_drive.h"

namespace {

constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
constexpr int64_t kLeast = std::numeric_limits<int64_t>::min();

std::vector<std::string> text_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else if (bytes[i] != '\r') {
      line += bytes[i];
    }
  }
  if (!bytes.empty() && bytes.back() != '\n') lines.push_back(std::move(line));
  return lines;
}

enum class Kind { kAmount, kTotal, kRecord, kOther };

Kind kind_of(std::string_view line) {
  if (line.starts_with("Amount:")) return Kind::kAmount;
  if (line.starts_with("Total:")) return Kind::kTotal;
  if (line.find("To:") != std::string_view::npos) return Kind::kRecord;
  return Kind::kOther;
}

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The signed decimal at the start of `text`, after white space.
int64_t number_at(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white_space(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The magnitude, held at 2^63: one beyond the largest positive value, and
  // the largest negative one.
  constexpr uint64_t kHeld = uint64_t{1} << 63;
  uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    auto digit = static_cast<uint64_t>(text[i] - '0');
    magnitude = magnitude > (kHeld - digit) / 10 ? kHeld : magnitude * 10 + digit;
  }
  if (negative) return magnitude == kHeld ? kLeast : -static_cast<int64_t>(magnitude);
  return magnitude == kHeld ? kMost : static_cast<int64_t>(magnitude);
}

int64_t held_sum(int64_t a, int64_t b) {
  if (b > 0 && a > kMost - b) return kMost;
  if (b < 0 && a < kLeast - b) return kLeast;
  return a + b;
}

std::optional<std::string> user_of(std::string_view line) {
  std::size_t to = line.find("To: ");
  if (to == std::string_view::npos) return std::nullopt;
  std::string_view user = line.substr(to + 4);
  user = user.substr(0, user.find(','));
  while (user.size() > 1 && user.back() == ' ')
    user.remove_suffix(1);
  return std::string(user);
}

int64_t amount_of(std::string_view line, Kind kind) {
  std::string_view mark = kind == Kind::kTotal ? "Sum: " : ", Len: ";
  std::size_t at = line.rfind(mark);
  return at == std::string_view::npos ? 0 : number_at(line.substr(at + mark.size()));
}

struct Expected {
  std::vector<std::string> kept;
  std::vector<std::pair<std::string, int64_t>> totals;  // in the order first met
  std::vector<std::string> errlog;                      // the messages, in their order
};

void count(std::string_view line, Kind kind, Expected& expected,
           std::map<std::string, std::size_t>& slot_of) {
  std::optional<std::string> user = user_of(line);
  if (!user) return;
  if (user->find_first_of("!%@") != std::string::npos) {
    expected.errlog.push_back("Address <" + *user + "> not used for amount summary.");
    return;
  }
  auto [slot, is_new] = slot_of.try_emplace(*user, expected.totals.size());
  if (is_new) expected.totals.emplace_back(*user, 0);
  int64_t& sum = expected.totals[slot->second].second;
  sum = held_sum(sum, amount_of(line, kind));
}

Expected expected_of(const std::vector<std::string>& lines) {
  Expected expected;
  std::map<std::string, std::size_t> slot_of;
  std::size_t block = 0;
  while (block < lines.size() && kind_of(lines[block]) != Kind::kAmount)
    ++block;
  bool has_block = block < lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Kind kind = kind_of(lines[i]);
    bool counted = !has_block || i > block;
    bool in_front = has_block && i < block;
    if (kind == Kind::kRecord || (in_front && lines[i].find("To:") != std::string::npos)) {
      expected.kept.push_back(lines[i]);
    }
    if (counted && (kind == Kind::kRecord || kind == Kind::kTotal)) {
      count(lines[i], kind, expected, slot_of);
    }
  }
  return expected;
}

// "05-Mar-1996 09:07"
bool is_date_stamp(std::string_view text) {
  static constexpr std::string_view kShape = "00-MMM-0000 00:00";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : (kShape[i] != 'M' && text[i] != kShape[i])) return false;
  }
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::size_t month = kMonths.find(text.substr(3, 3));
  return month != std::string_view::npos && month % 3 == 0;
}

void check_rewritten(std::string_view written, const Expected& expected) {
  std::string front;
  for (const std::string& line : expected.kept)
    front += line + "\r\n";
  front += "\r\nAmount:________";
  std::string back = "\r\n";
  for (const auto& [user, sum] : expected.totals)
    back += "Total:   To: " + user + ", Sum: " + std::to_string(sum) + "\r\n";
  back += "\r\n";
  FUZZ_REQUIRE(written.size() == front.size() + 17 + back.size());
  FUZZ_REQUIRE(written.starts_with(front));
  FUZZ_REQUIRE(written.ends_with(back));
  FUZZ_REQUIRE(is_date_stamp(written.substr(front.size(), 17)));
}

// Each entry is a date stamp, " -- " and its message, on a line of its own.
void check_errlog(std::string_view errlog, const Expected& expected) {
  std::size_t at = 0;
  for (const std::string& message : expected.errlog) {
    FUZZ_REQUIRE(is_date_stamp(errlog.substr(at, 17)));
    std::string rest = " -- " + message + "\r\n";
    FUZZ_REQUIRE(errlog.substr(at + 17, rest.size()) == rest);
    at += 17 + rest.size();
  }
  FUZZ_REQUIRE(at == errlog.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const testing_support::TempTree& drive = fuzzing::scratch_drive();
  testing_support::ScanRun& run = fuzzing::start_input();
  drive.write("admin/mailadm", bytes);
  FUZZ_REQUIRE(dos::chdir("\\admin").ok());
  // A rewrite runs with the run's lock on the log held.
  dos::FileLock loglock;
  FUZZ_REQUIRE(loglock.acquire("talmail.lck", 0) == dos::LockResult::kLocked);

  // Nothing fails on a healthy scratch drive: every input is rewritten.
  FUZZ_REQUIRE(talmail::eval_amountfile("mailadm", loglock, run.reporter));
  FUZZ_REQUIRE(!drive.exists("admin/tmpmadm.mrx"));
  Expected expected = expected_of(text_lines(bytes));
  check_rewritten(drive.read("admin/mailadm"), expected);
  check_errlog(drive.read("errlog"), expected);
  return 0;
}
