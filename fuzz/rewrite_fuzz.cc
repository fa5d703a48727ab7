// The rewrite of a mail log of any bytes.  The new log must hold every
// record line of the old one whole, once and in order: each line in front
// of the first Amount line that contains "To:", and each line behind it that
// contains "To:" and begins with neither "Amount:" nor "Total:".  Then one
// summary block follows with each local user's running total.  A rewrite that
// fails must leave the log as it was.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_state.h"
#include "common/text.h"
#include "maillog/rewrite.h"
#include "platform/drives.h"
#include "scratch_drive.h"

namespace {

// The lines as a text-mode reader sees them: split at line feeds, every
// carriage return dropped; a Ctrl-Z is an ordinary byte of the mail log.
std::vector<std::string> text_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back(fuzzing::without_cr(bytes.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

struct Expected {
  std::vector<std::string> records;
  std::vector<std::string> users;  // in the order first met
  std::map<std::string, int64_t> sums;
};

int64_t amount_behind_last(std::string_view line, std::string_view mark) {
  std::size_t at = line.rfind(mark);
  return at == std::string_view::npos ? 0 : talmail::leading_number(line.substr(at + mark.size()));
}

int64_t saturated(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

void count(std::string_view line, bool total, Expected& expected) {
  std::size_t to = line.find("To: ");
  if (to == std::string_view::npos) return;
  std::string_view user = line.substr(to + 4);
  user = user.substr(0, user.find(','));
  while (user.size() > 1 && user.back() == ' ')
    user.remove_suffix(1);
  if (user.find_first_of("!%@") != std::string_view::npos) return;
  std::string name(user);
  auto [slot, is_new] = expected.sums.try_emplace(name, 0);
  if (is_new) expected.users.push_back(name);
  slot->second = saturated(slot->second, amount_behind_last(line, total ? "Sum: " : ", Len: "));
}

Expected expected_of(const std::vector<std::string>& lines) {
  Expected expected;
  std::size_t block = 0;
  while (block < lines.size() && !lines[block].starts_with("Amount:"))
    ++block;
  // Without an Amount line every line is counted.
  std::size_t counted_from = block < lines.size() ? block + 1 : 0;
  for (std::size_t i = 0; i + 1 < counted_from; ++i) {
    if (talmail::contains(lines[i], "To:")) expected.records.push_back(lines[i]);
  }
  for (std::size_t i = counted_from; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    bool total = line.starts_with("Total:");
    bool record = !total && !line.starts_with("Amount:") && talmail::contains(line, "To:");
    if (record) expected.records.push_back(line);
    if (record || total) count(line, total, expected);
  }
  return expected;
}

void check_rewritten(std::string_view written, const Expected& expected) {
  FUZZ_REQUIRE(written.ends_with("\r\n"));
  std::vector<std::string> lines = text_lines(written);
  std::size_t records = expected.records.size();
  std::size_t users = expected.users.size();
  FUZZ_REQUIRE(lines.size() == records + users + 3);
  for (std::size_t i = 0; i < records; ++i)
    FUZZ_REQUIRE(lines[i] == expected.records[i]);
  FUZZ_REQUIRE(lines[records].empty());
  FUZZ_REQUIRE(lines[records + 1].starts_with("Amount:________") &&
               lines[records + 1].size() == 32);
  for (std::size_t k = 0; k < users; ++k) {
    const std::string& user = expected.users[k];
    FUZZ_REQUIRE(lines[records + 2 + k] ==
                 "Total:   To: " + user + ", Sum: " + std::to_string(expected.sums.at(user)));
  }
  FUZZ_REQUIRE(lines.back().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const testing_support::TempTree& drive = fuzzing::scratch_drive();
  fuzzing::start_input();
  drive.write("admin/mailadm", bytes);
  FUZZ_REQUIRE(dos::chdir("\\admin") == 0);

  int result = talmail::eval_amountfile("mailadm");
  FUZZ_REQUIRE(!drive.exists("admin/tmpmadm.mrx"));
  std::string written = drive.read("admin/mailadm");
  if (result == 1) {
    check_rewritten(written, expected_of(text_lines(bytes)));
  } else {
    FUZZ_REQUIRE(written == bytes);
  }
  return 0;
}
