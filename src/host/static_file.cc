#include "host/static_file.h"

#include <cerrno>

#include "common/line_scan.h"
#include "common/text.h"
#include "diag/errlog.h"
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
  while (value.size() > 1 && value.back() == ' ')
    value.pop_back();
  for (char& c : value) {
    if (c == '/') c = '\\';
  }
  value = dos::lower_case(value);
  return value;
}

}  // namespace

int get_from_static(std::string_view search, std::string& found) {
  std::optional<std::string> path = dos::getenv("WAFFLE");
  if (!path) {
    dos::print("WARNING: The environment variable WAFFLE has not been set...\n");
    write_errlog("Environment variable WAFFLE has not been set.");
    return 0;
  }
  dos::File file = dos::File::open(*path, "r");
  if (!file.is_open()) {
    int error = dos::last_error();
    dos::print("Error: Cannot open Waffle static file: <" + *path + "> !\n");
    write_errlog("ERROR: Cannot open waffle static file...");
    // A file that is missing, no file or forbidden lacks every setting; one
    // that failed otherwise may hold this one, which is then not missing.
    bool lacking = error == ENOENT || error == ENOTDIR || error == EISDIR || error == EINVAL ||
                   error == EACCES;
    return lacking ? 0 : -1;
  }
  int64_t length = get_file_len(file);
  std::string line;
  while (scan_line(file, length, line)) {
    std::string lowered = dos::lower_case(line);
    if (lowered.compare(0, search.size(), search) != 0) continue;
    std::size_t colon = lowered.find(':', search.size());
    if (colon == std::string::npos) continue;
    found = value_after(line, colon);
    return 1;
  }
  if (file.read_error() != 0) {
    dos::print("Error: Cannot read Waffle static file: <" + *path +
               ">: " + dos::error_text(file.read_error()) + " !\n");
    write_errlog("ERROR: Cannot read waffle static file...");
    return -1;
  }
  return 0;
}

}  // namespace talmail
