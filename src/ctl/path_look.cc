#include "ctl/path_look.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/console.h"
#include "platform/drives.h"

namespace talmail::ctl {
namespace {

using Kind = dos::FileKind;

// The drive the path lies on; false (with `place` saying why) when that
// drive does not exist or has no root.
bool drive_usable(std::string_view path, PathLook& place) {
  int drive = dos::has_drive(path) ? dos::drive_number(path[0]) : dos::getdisk();
  if (drive < 0 || drive >= dos::kDriveCount) {
    place.why = std::string(path.substr(0, 2)) + " names no drive";
    place.fix = "write the path with a drive letter from A: to Z:";
    return false;
  }
  std::vector<dos::DriveMapping> map = dos::drive_map();
  auto mapping = std::find_if(map.begin(), map.end(),
                              [drive](const dos::DriveMapping& m) { return m.drive == drive; });
  if (mapping == map.end()) {
    place.why = "drive " + drive_name(drive) + " is not mapped";
    place.fix =
        "set " + drive_variable(drive) + " to the host directory that is " + drive_name(drive);
    return false;
  }
  if (mapping->root_error != 0) {
    place.why = "the root of drive " + drive_name(drive) + ", " + mapping->root +
                ", cannot be used: " + dos::file_error_text(mapping->root_error);
    place.fix = "create " + mapping->root + ", or set " + drive_variable(drive) +
                " to the host directory that is " + drive_name(drive);
    return false;
  }
  return true;
}

}  // namespace

PathLook look_at(std::string_view path) {
  PathLook place;
  if (path.empty()) {
    place.why = "an empty path names nothing";
    return place;
  }
  if (!drive_usable(path, place)) return place;
  std::optional<std::string> host = dos::host_path_of(path);
  if (!host) {
    place.why = dos::file_error_text(dos::last_error());
    return place;
  }
  place.host = *host;
  place.kind = dos::file_kind(path);
  if (place.kind == Kind::kUnknown) place.why = dos::file_error_text(dos::last_error());
  return place;
}

std::string drive_name(int drive) {
  return std::string(1, static_cast<char>('A' + drive)) + ":";
}

std::string drive_variable(int drive) {
  return "TALMAIL_DRIVE_" + std::string(1, static_cast<char>('A' + drive));
}

std::string kind_text(Kind kind) {
  switch (kind) {
    case Kind::kPlain:
      return "a file";
    case Kind::kDirectory:
      return "a directory";
    case Kind::kOther:
      return "neither a file nor a directory";
    case Kind::kMissing:
      return "missing";
    case Kind::kUnknown:
      break;
  }
  return "not known";
}

}  // namespace talmail::ctl
