/*
 * Finds the value of one key in the text file that the environment variable WAFFLE names.
 * look_up_static scans line by line up to the first line that begins with the key and has a colon
 * behind it, and value_after shapes the rest of that line. How the look-up ended goes back in the
 * result, with a status when opening or reading failed.
 */
#include "board/static_file.h"

#include <optional>

#include "common/line_scan.h"
#include "common/text.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

// The value behind the colon of a key line: blanks around it dropped (a value
// never loses its first character), cut to its room, "/" as "\", lower case.
std::string value_after(std::string_view line, std::size_t colon) {
  std::string_view rest = line.substr(colon + 1);
  std::size_t start = rest.find_first_not_of(' ');
  std::string value(start == std::string_view::npos ? std::string_view() : rest.substr(start));
  cut_to_room(value, kStaticValueRoom);
  // Trimmed after the cut, so blanks that the cut leaves at the end go too.
  while (value.size() > 1 && value.back() == ' ')
    value.pop_back();
  for (char& c : value) {
    if (c == '/') c = '\\';
  }
  value = dos::lower_case(value);
  return value;
}

}  // namespace

StaticLookup look_up_static(std::string_view search) {
  StaticLookup lookup;
  std::optional<std::string> path = dos::getenv("WAFFLE");
  if (!path) {
    lookup.result = StaticLookup::Result::kNoWaffle;
    return lookup;
  }
  lookup.path = *path;
  dos::File file = dos::File::open(*path, "r");
  if (!file.is_open()) {
    lookup.result = StaticLookup::Result::kNotOpened;
    lookup.status = file.open_status();
    return lookup;
  }
  int64_t length = get_file_len(file);
  std::string line;
  while (scan_line(file, length, line)) {
    std::string lowered = dos::lower_case(line);
    // The line is lowered but `search` is not: a key with a capital letter matches nothing.
    if (lowered.compare(0, search.size(), search) != 0) continue;
    // The first colon counts, so "key: C:/Mail" gives "c:\mail", drive colon included.
    std::size_t colon = lowered.find(':', search.size());
    if (colon == std::string::npos) continue;
    lookup.result = StaticLookup::Result::kFound;
    lookup.value = value_after(line, colon);
    return lookup;
  }
  // scan_line returns false at the end and on a read error alike; without this check a failed read
  // would pass for kNotFound.
  if (file.read_error() != 0) {
    lookup.result = StaticLookup::Result::kNotRead;
    lookup.status = dos::Status(file.read_error(), "reading", *path);
  }
  return lookup;
}

}  // namespace talmail
