#include "board/lock_note.h"

namespace talmail {

std::string walk_mark(std::string_view identity) {
  return "walk " + std::string(identity) + " ";
}

std::string rewrite_note(std::string_view identity, std::string_view log_name) {
  return std::string(identity) + " " + std::string(log_name);
}

std::optional<std::string> noted_log_name(std::string_view note, std::string_view identity) {
  // A note is one line; an earlier TALMAIL put lines of counted jobs behind it.
  note = note.substr(0, note.find('\n'));
  std::size_t blank = note.find(' ');
  if (identity.empty() || blank == std::string_view::npos || blank + 1 >= note.size() ||
      note.substr(0, blank) != identity) {
    return std::nullopt;
  }
  return std::string(note.substr(blank + 1));
}

}  // namespace talmail
