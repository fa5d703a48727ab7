#include "maillog/log_line.h"

#include <algorithm>
#include <limits>

#include "common/text.h"

namespace talmail {
namespace {

constexpr std::size_t kStampLength = 17;

// Whether `mark` stands in `line` at `at`.
bool mark_at(std::string_view line, std::size_t at, std::string_view mark) {
  return line[at] == mark[0] && std::equal(mark.begin() + 1, mark.end(), line.begin() + at + 1);
}

// Where the first `mark` at or behind `from` stands in `line`, and where the
// last one stands; npos without one.  Every line of the log is searched for
// several marks that stand within a few dozen characters: a plain loop
// finds them faster than a library call for each place that might hold one.
std::size_t first_mark(std::string_view line, std::string_view mark, std::size_t from = 0) {
  if (mark.size() > line.size()) return std::string_view::npos;
  for (std::size_t at = from; at + mark.size() <= line.size(); ++at) {
    if (mark_at(line, at, mark)) return at;
  }
  return std::string_view::npos;
}

std::size_t last_mark(std::string_view line, std::string_view mark) {
  if (mark.size() > line.size()) return std::string_view::npos;
  for (std::size_t at = line.size() - mark.size() + 1; at-- > 0;) {
    if (mark_at(line, at, mark)) return at;
  }
  return std::string_view::npos;
}

// The text between the first `open` and the next `close` behind it (the last
// `close` of the line when `last_close`); empty without either.
std::string_view between(std::string_view line, std::string_view open, std::string_view close,
                         bool last_close) {
  std::size_t start = first_mark(line, open);
  if (start == std::string_view::npos) return {};
  start += open.size();
  std::size_t end = last_close ? last_mark(line, close) : first_mark(line, close, start);
  if (end == std::string_view::npos || end < start) return {};
  return line.substr(start, end - start);
}

}  // namespace

bool is_amount_line(std::string_view line) {
  return line.starts_with(kAmountMark);
}

bool is_total_line(std::string_view line) {
  return line.starts_with(kTotalMark);
}

bool is_record_line(std::string_view line) {
  return !is_amount_line(line) && !is_total_line(line) &&
         first_mark(line, "To:") != std::string_view::npos;
}

bool amount_line_parts(std::string_view line, std::string_view& user, int64_t& amount) {
  amount = 0;
  std::string_view mark = is_total_line(line) ? "Sum: " : ", Len: ";
  std::size_t number = last_mark(line, mark);
  if (number != std::string_view::npos) amount = leading_number(line.substr(number + mark.size()));
  std::size_t to = first_mark(line, "To: ");
  if (to == std::string_view::npos) return false;
  std::string_view name = line.substr(to + 4);
  name = name.substr(0, name.find(','));
  while (name.size() > 1 && name.back() == ' ')
    name.remove_suffix(1);
  user = name;
  return true;
}

bool get_amount_line(std::string_view line, std::string& user, int64_t& amount) {
  std::string_view name;
  if (!amount_line_parts(line, name, amount)) return false;
  user.assign(name);
  return true;
}

int64_t add_amounts(int64_t sum, int64_t amount) {
  int64_t result;
  if (!__builtin_add_overflow(sum, amount, &result)) return result;
  return amount > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

bool is_local_user(std::string_view user) {
  return user.find_first_of("!%@") == std::string_view::npos;
}

RecordFields record_fields(std::string_view line) {
  RecordFields fields;
  fields.stamp = line.substr(0, std::min(line.size(), kStampLength));
  fields.site = between(line, " Site: ", ", To: ", false);
  fields.sender = between(line, ", From: ", ", Len: ", true);
  return fields;
}

}  // namespace talmail
