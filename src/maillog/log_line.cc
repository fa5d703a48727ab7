#include "maillog/log_line.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/text.h"
#include "maillog/written_lines.h"

namespace talmail {
namespace {

// Whether `mark` stands in `line` at `at`.  A constant mark makes this a
// compare of a few bytes, without a library call.
inline bool mark_at(std::string_view line, std::size_t at, std::string_view mark) {
  return at <= line.size() && mark.size() <= line.size() - at && line[at] == mark[0] &&
         std::memcmp(line.data() + at, mark.data(), mark.size()) == 0;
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

// The user's name at the start of `rest`, the text behind "To: ".
std::string_view user_name(std::string_view rest) {
  return trimmed_user(rest.substr(0, rest.find(',')));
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
  std::string_view mark = is_total_line(line) ? "Sum: " : kLenMark;
  std::size_t number = last_mark(line, mark);
  if (number != std::string_view::npos) amount = leading_number(line.substr(number + mark.size()));
  std::size_t to = first_mark(line, "To: ");
  if (to == std::string_view::npos) return false;
  user = user_name(line.substr(to + 4));
  return true;
}

bool get_amount_line(std::string_view line, std::string& user, int64_t& amount) {
  std::string_view name;
  if (!amount_line_parts(line, name, amount)) return false;
  user.assign(name);
  return true;
}

// The three marks compared one by one: find_first_of() would search its
// set of marks again for every character.
bool is_local_user(std::string_view user) {
  return std::none_of(user.begin(), user.end(),
                      [](char c) { return c == '!' || c == '%' || c == '@'; });
}

RecordParts record_parts(std::string_view line) {
  RecordParts parts;
  parts.stamp = line.substr(0, std::min(line.size(), kStampLength));
  parts.site = between(line, kSiteMark, kToMark, false);
  parts.sender = between(line, kFromMark, kLenMark, true);
  parts.named = amount_line_parts(line, parts.user, parts.amount);
  return parts;
}

// The line is read from a copy with a line end behind it, as the stored
// lines are read, and its parts are then taken from `line` itself.
bool written_record_parts(std::string_view line, RecordParts& parts) {
  if (line.size() + 1 > written::kLongest) return false;
  std::array<char, written::kStored> copy;
  std::memcpy(copy.data(), line.data(), line.size());
  copy[line.size()] = '\n';
  std::memset(copy.data() + line.size() + 1, 0, copy.size() - line.size() - 1);
  RecordParts read;
  if (WrittenLines(std::string_view(copy.data(), copy.size()), 1).next(read) != line.size() + 1) {
    return false;
  }
  auto in_line = [&copy, line](std::string_view part) {
    return line.substr(static_cast<std::size_t>(part.data() - copy.data()), part.size());
  };
  parts = {in_line(read.stamp),  in_line(read.site), in_line(read.user),
           in_line(read.sender), read.amount,        read.named};
  return true;
}

}  // namespace talmail
