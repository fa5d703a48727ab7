/*
 * Finds the first line of the static file that starts with a key and has a colon behind it, and
 * returns the text after that colon. look_up_static() does the reading and tells the outcome only
 * in its result; get_from_static() calls it, reports what went wrong and reduces the outcome to
 * three answers. The file is opened anew for each look-up.
 */
#include "host/static_file.h"

#include <cerrno>
#include <optional>

#include "common/line_scan.h"
#include "common/text.h"
#include "diag/reporter.h"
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
  // The cut comes before the trailing blanks are dropped, so blanks it leaves at the end go too.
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
    lookup.error = dos::last_error();
    return lookup;
  }
  int64_t length = get_file_len(file);
  std::string line;
  while (scan_line(file, length, line)) {
    std::string lowered = dos::lower_case(line);
    // Only the line is lowered, so `search` must be lower case already. It matches as a prefix:
    // "spool" also takes a line "spooldir: x".
    if (lowered.compare(0, search.size(), search) != 0) continue;
    // Later colons stay in the value: "spool: C:/Mail " gives "c:\mail".
    std::size_t colon = lowered.find(':', search.size());
    if (colon == std::string::npos) continue;
    lookup.result = StaticLookup::Result::kFound;
    lookup.value = value_after(line, colon);
    return lookup;
  }
  // The loop ends alike at the end of the file and at a failed read; only the error tells that the
  // key may stand in the unread rest.
  if (file.read_error() != 0) {
    lookup.result = StaticLookup::Result::kNotRead;
    lookup.error = file.read_error();
  }
  return lookup;
}

StaticValue get_from_static(std::string_view search, std::string& found, Reporter& reporter) {
  StaticLookup lookup = look_up_static(search);
  switch (lookup.result) {
    case StaticLookup::Result::kFound:
      found = lookup.value;
      return StaticValue::kFound;
    case StaticLookup::Result::kNotFound:
      return StaticValue::kMissing;
    case StaticLookup::Result::kNoWaffle:
      reporter.report("WARNING: The environment variable WAFFLE has not been set...\n",
                      "Environment variable WAFFLE has not been set.");
      return StaticValue::kMissing;
    case StaticLookup::Result::kNotOpened:
      break;
    case StaticLookup::Result::kNotRead:
      reporter.report("Error: Cannot read Waffle static file: <" + lookup.path +
                          ">: " + dos::error_text(lookup.error) + " !\n",
                      "ERROR: Cannot read waffle static file...");
      return StaticValue::kUnknown;
  }
  reporter.report("Error: Cannot open Waffle static file: <" + lookup.path + "> !\n",
                  "ERROR: Cannot open waffle static file...");
  // A file that is missing, no file or forbidden lacks every setting; one
  // that failed otherwise may hold this one, which is then not missing.
  int error = lookup.error;
  // Too many open files (EMFILE), for one, gives kUnknown, so the caller does not take the setting
  // for absent.
  bool lacking =
      error == ENOENT || error == ENOTDIR || error == EISDIR || error == EINVAL || error == EACCES;
  return lacking ? StaticValue::kMissing : StaticValue::kUnknown;
}

}  // namespace talmail
