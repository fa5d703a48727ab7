#include "board/lock_note.h"

#include "common/text.h"

namespace talmail {
namespace {

// The first words of the walk's mark; the length follows them.
std::string walk_mark(std::string_view identity) {
  return "walk " + std::string(identity) + " ";
}

}  // namespace

std::string walk_note(std::string_view identity, int64_t length) {
  return walk_mark(identity) + std::to_string(length);
}

std::optional<int64_t> interrupted_walk_length(std::string_view note, std::string_view identity) {
  std::string mark = walk_mark(identity);
  if (!note.starts_with(mark)) return std::nullopt;
  int64_t length = leading_number(note.substr(mark.size()));
  if (length < 0) return std::nullopt;
  return length;
}

std::string rewrite_note(std::string_view identity, std::string_view log_name) {
  return std::string(identity) + " " + std::string(log_name);
}

std::optional<std::string> noted_log_name(std::string_view note, std::string_view identity) {
  // The note is the first line; lines of counted jobs may follow it.
  note = note.substr(0, note.find('\n'));
  std::size_t blank = note.find(' ');
  if (identity.empty() || blank == std::string_view::npos || blank + 1 >= note.size() ||
      note.substr(0, blank) != identity) {
    return std::nullopt;
  }
  return std::string(note.substr(blank + 1));
}

bool holds_counted_job_lines(std::string_view note) {
  return note.find("\ncounted ") != std::string_view::npos ||
         note.find("\njob ") != std::string_view::npos;
}

}  // namespace talmail
