/*
 * Turns a DOS wildcard into the list of file names it matches. findfirst() does all the work at
 * once: it splits the pattern into directory and wildcard, resolves the directory, filters its
 * listing and stores the sorted names in the caller's block. findnext() then hands them out one by
 * one without touching the disk, so files made or removed meanwhile don't change a running search.
 * The block holds the whole state of a search, so several may run side by side, each begun by
 * findfirst().
 */
#include "platform/find.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/ascii_case.h"
#include "platform/drives.h"
#include "platform/host_dir.h"
#include "platform/resolve.h"

namespace dos {
namespace {

constexpr std::size_t kBaseRoom = 8;
constexpr std::size_t kExtensionRoom = 3;

// Looked up, not searched for: every name of a listing is checked.
constexpr std::array<bool, 256> kValid83Chars = [] {
  std::array<bool, 256> valid{};
  for (std::size_t c = 128; c < valid.size(); ++c)
    valid[c] = true;
  // Small letters count as valid because host names are checked as they are spelled, before they
  // are put in capitals. The dot is left out, so a name with a second dot fails.
  for (char c = 'A'; c <= 'Z'; ++c)
    valid[static_cast<unsigned char>(c)] = valid[static_cast<unsigned char>(lower_case(c))] = true;
  for (char c = '0'; c <= '9'; ++c)
    valid[static_cast<unsigned char>(c)] = true;
  for (char c : std::string_view("`!#$%&'()-@^_{}~"))
    valid[static_cast<unsigned char>(c)] = true;
  return valid;
}();

bool valid_83_char(unsigned char c) {
  return kValid83Chars[c];
}

bool valid_field(std::string_view field, std::size_t room) {
  if (field.empty() || field.size() > room) return false;
  return std::all_of(field.begin(), field.end(),
                     [](char c) { return valid_83_char(static_cast<unsigned char>(c)); });
}

// An 8.3 field in capitals padded with blanks, with '*' spread into '?' as
// DOS does.  Kept on the stack: a search matches every name of a directory.
template <std::size_t kRoom>
std::array<char, kRoom> expand_field(std::string_view field) {
  std::array<char, kRoom> out;
  out.fill(' ');
  std::size_t size = 0;
  for (char c : field) {
    // Only a pattern can be cut short here, since names have passed valid_83_name() first:
    // LONGFILENAME searches for LONGFILE.
    if (size == kRoom) break;
    if (c == '*') {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(size), out.end(), '?');
      break;
    }
    out[size++] = upper_case(c);
  }
  return out;
}

void split_name(std::string_view name, std::string_view& base, std::string_view& extension) {
  // Splits at the last dot, valid_83_name() at the first; for a name that passed that check they
  // are the same dot.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    base = name;
    extension = {};
  } else {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
}

template <std::size_t kRoom>
bool fields_match(const std::array<char, kRoom>& pattern, const std::array<char, kRoom>& name) {
  for (std::size_t i = 0; i < kRoom; ++i) {
    // A '?' also matches the padding blank, so "A?" finds A as well as AB, and "*.*" finds names
    // without an extension. "*" alone finds only those, its extension field being all blanks.
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

// A pattern spread into its two fields once, for matching many names.
class Wildcard {
 public:
  explicit Wildcard(std::string_view pattern) {
    std::string_view base, extension;
    split_name(pattern, base, extension);
    base_ = expand_field<kBaseRoom>(base);
    extension_ = expand_field<kExtensionRoom>(extension);
  }

  bool matches(std::string_view name) const {
    std::string_view base, extension;
    split_name(name, base, extension);
    return fields_match(base_, expand_field<kBaseRoom>(base)) &&
           fields_match(extension_, expand_field<kExtensionRoom>(extension));
  }

 private:
  std::array<char, kBaseRoom> base_;
  std::array<char, kExtensionRoom> extension_;
};

bool valid_83_name(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return valid_field(name, kBaseRoom);
  return valid_field(name.substr(0, dot), kBaseRoom) &&
         valid_field(name.substr(dot + 1), kExtensionRoom);
}

}  // namespace

int findfirst(std::string_view pattern, ffblk& block, int /*attrib*/) {
  // The block is emptied before the pattern is read, so `pattern` must not point into it.
  block = ffblk();
  std::size_t cut = pattern.find_last_of("\\/:");
  std::string_view wildcard = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  std::string directory(cut == std::string_view::npos ? std::string_view(".")
                                                      : pattern.substr(0, cut + 1));
  // "C:\SPOOL\" loses its last separator, but "C:\" and "\" keep theirs, as they name a root.
  if (directory.size() >= 2 && (directory.back() == '\\' || directory.back() == '/') &&
      directory[directory.size() - 2] != ':') {
    directory.pop_back();
  }
  // "C:*.TXT" leaves "C:", which becomes "C:.".
  if (directory.back() == ':') directory += '.';
  HostPath where;
  if (!resolve(directory, Resolve::kExisting, where)) {
    block.failure = Status::from_errno("searching", directory);
    return -1;
  }
  StatusOr<const std::vector<HostEntry>*> entries = directory_entries(where.host);
  if (!entries.ok()) {
    block.failure = entries.status();
    return -1;
  }
  Wildcard wanted(wildcard);
  // The listing is only borrowed until the next call into the directory cache, so the names are
  // copied out here.
  for (const HostEntry& entry : **entries) {
    if (!entry.plain_file || entry.name[0] == '.' || !valid_83_name(entry.name)) continue;
    if (wanted.matches(entry.name)) block.found.push_back(upper_case(entry.name));
  }
  // Host names in one letter case are in order already.
  if (!std::is_sorted(block.found.begin(), block.found.end())) {
    std::sort(block.found.begin(), block.found.end());
  }
  // a.txt and A.TXT may both exist on the host and are reported once; unique() needs equal names
  // side by side, hence after the sort.
  block.found.erase(std::unique(block.found.begin(), block.found.end()), block.found.end());
  return findnext(block);
}

int findnext(ffblk& block) {
  if (block.next >= block.found.size()) {
    // Running out leaves `failure` ok and ff_name at the last name found.
    errno = ENOENT;
    return -1;
  }
  block.ff_name = block.found[block.next++];
  return 0;
}

}  // namespace dos
