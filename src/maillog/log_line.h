// The mail log's lines: how a record line is spelt (record.h writes it,
// written_lines.h reads it where it is stored) and how every line is read
// back, the one set of reading rules that the rewrite and every report
// share.  A line is taken without its line end.
//
//   Amount line  a line that begins with "Amount:"; the first one marks where
//                the summary block begins.
//   Total line   a line that begins with "Total:".
//   record line  a line that holds "To:" and is neither of the above; FERR
//                records are record lines.
//
// In front of the first Amount line the rewrite keeps every line that holds
// "To:" (a stray Total line too) and counts none; behind it, it keeps the
// record lines and counts them and the Total lines.
//
// The user of a record or Total line is the text after the first "To: " up
// to the first "," behind it, trailing blanks removed (never its first
// character).  Its amount follows the last ", Len: " of a record line, the
// last "Sum: " of a Total line: TALMAIL writes these last, so a field that
// holds the marker cannot forge the number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talmail {

inline constexpr std::string_view kAmountMark = "Amount:";
inline constexpr std::string_view kTotalMark = "Total:";

// A record line as TALMAIL writes it, its stamp "%d-%b-%Y %H:%M":
//   "<stamp> Site: <site>, To: <user>, From: <sender>, Len: <n>"
inline constexpr std::size_t kStampLength = 17;
inline constexpr std::string_view kSiteMark = " Site: ";
inline constexpr std::string_view kToMark = ", To: ";
inline constexpr std::string_view kFromMark = ", From: ";
inline constexpr std::string_view kLenMark = ", Len: ";

bool is_amount_line(std::string_view line);
bool is_total_line(std::string_view line);
bool is_record_line(std::string_view line);

// The user and amount of a record line or Total line, as views into `line`;
// false when the line names no user (it has no "To: ").
bool amount_line_parts(std::string_view line, std::string_view& user, int64_t& amount);
// The same, the user copied.
bool get_amount_line(std::string_view line, std::string& user, int64_t& amount);

// A user whose name holds "!", "%" or "@" is an address elsewhere: it is
// logged, but never totalled.
bool is_local_user(std::string_view user);

// A user's name without its trailing blanks, but never without its first
// character.  Inline: the reader of stored lines asks it for every record.
inline std::string_view trimmed_user(std::string_view name) {
  while (name.size() > 1 && name.back() == ' ')
    name.remove_suffix(1);
  return name;
}

// Everything the rules above take from a record line, as views into it.
struct RecordParts {
  std::string_view stamp;   // the first 17 characters: "%d-%b-%Y %H:%M"
  std::string_view site;    // between " Site: " and ", To: "; empty without them
  std::string_view user;    // empty when not `named`
  std::string_view sender;  // between ", From: " and the last ", Len: "; empty without them
  int64_t amount = 0;
  bool named = false;  // the line has a "To: "
  bool operator==(const RecordParts&) const = default;
};
RecordParts record_parts(std::string_view line);

// The same parts in one pass, for a line alone of the shape TALMAIL writes,
// as WrittenLines (written_lines.h) reads it among the stored lines.  False
// for any other line, which the general rules then read: where this gives
// parts, they are the ones record_parts() gives.
bool written_record_parts(std::string_view line, RecordParts& parts);

}  // namespace talmail
