#include "platform/find.h"

#include <algorithm>
#include <cerrno>

#include "platform/drives.h"
#include "platform/host_dir.h"
#include "platform/resolve.h"

namespace dos {
namespace {

constexpr std::size_t kBaseRoom = 8;
constexpr std::size_t kExtensionRoom = 3;

bool valid_83_char(unsigned char c) {
  if (c >= 128) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("`!#$%&'()-@^_{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_field(std::string_view field, std::size_t room) {
  if (field.empty() || field.size() > room) return false;
  return std::all_of(field.begin(), field.end(),
                     [](char c) { return valid_83_char(static_cast<unsigned char>(c)); });
}

// An 8.3 field padded with blanks, with '*' spread into '?' as DOS does.
std::string expand_field(std::string_view field, std::size_t room) {
  std::string out;
  for (char c : field) {
    if (out.size() == room) break;
    if (c == '*') {
      out.append(room - out.size(), '?');
      break;
    }
    out += c;
  }
  out.append(room - out.size(), ' ');
  return out;
}

void split_name(std::string_view name, std::string_view& base, std::string_view& extension) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    base = name;
    extension = {};
  } else {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
}

bool fields_match(const std::string& pattern, const std::string& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace

bool valid_83_name(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return valid_field(name, kBaseRoom);
  return valid_field(name.substr(0, dot), kBaseRoom) &&
         valid_field(name.substr(dot + 1), kExtensionRoom);
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  std::string_view pattern_base, pattern_ext, name_base, name_ext;
  std::string upper_name = upper_case(name);
  split_name(upper_name, name_base, name_ext);
  std::string upper_pattern = upper_case(pattern);
  split_name(upper_pattern, pattern_base, pattern_ext);
  return fields_match(expand_field(pattern_base, kBaseRoom), expand_field(name_base, kBaseRoom)) &&
         fields_match(expand_field(pattern_ext, kExtensionRoom),
                      expand_field(name_ext, kExtensionRoom));
}

int findfirst(std::string_view pattern, ffblk& block, int /*attrib*/) {
  block = ffblk();
  std::size_t cut = pattern.find_last_of("\\/:");
  std::string_view wildcard = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  std::string directory(cut == std::string_view::npos ? std::string_view(".")
                                                      : pattern.substr(0, cut + 1));
  if (directory.size() >= 2 && (directory.back() == '\\' || directory.back() == '/') &&
      directory[directory.size() - 2] != ':') {
    directory.pop_back();
  }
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
  for (const HostEntry& entry : **entries) {
    if (!entry.plain_file || entry.name[0] == '.' || !valid_83_name(entry.name)) continue;
    if (wildcard_match(wildcard, entry.name)) block.found.push_back(upper_case(entry.name));
  }
  // Host names in one letter case are in order already.
  if (!std::is_sorted(block.found.begin(), block.found.end())) {
    std::sort(block.found.begin(), block.found.end());
  }
  block.found.erase(std::unique(block.found.begin(), block.found.end()), block.found.end());
  return findnext(block);
}

int findnext(ffblk& block) {
  if (block.next >= block.found.size()) {
    errno = ENOENT;
    return -1;
  }
  block.ff_name = block.found[block.next++];
  return 0;
}

}  // namespace dos
