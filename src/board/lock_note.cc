#include "board/lock_note.h"

#include "common/text.h"

namespace talmail {
namespace {

// The first words of the walk's mark; the length follows them.
std::string walk_mark(std::string_view identity) {
  return "walk " + std::string(identity) + " ";
}

// An identity is one word: the word in front of it tells the archive's note
// from the rewrite's, whose first word is an identity.
constexpr std::string_view kArchiveMark = "archive ";

// The first word of `text`, which then holds what follows its blank; empty
// when no blank follows it.
std::string_view take_word(std::string_view& text) {
  std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos || blank == 0) return {};
  std::string_view word = text.substr(0, blank);
  text.remove_prefix(blank + 1);
  return word;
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

std::string archive_note(const ArchiveNote& archive) {
  return std::string(kArchiveMark) + archive.log_identity + " " + archive.archive_identity + " " +
         archive.archive_name;
}

std::optional<ArchiveNote> noted_archive(std::string_view note) {
  note = note.substr(0, note.find('\n'));
  if (!note.starts_with(kArchiveMark)) return std::nullopt;
  note.remove_prefix(kArchiveMark.size());
  ArchiveNote archive;
  archive.log_identity = take_word(note);
  archive.archive_identity = take_word(note);
  archive.archive_name = note;
  if (archive.log_identity.empty() || archive.archive_identity.empty() ||
      archive.archive_name.empty()) {
    return std::nullopt;
  }
  return archive;
}

bool holds_counted_job_lines(std::string_view note) {
  return note.find("\ncounted ") != std::string_view::npos ||
         note.find("\njob ") != std::string_view::npos;
}

}  // namespace talmail
