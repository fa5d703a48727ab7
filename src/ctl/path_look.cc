/*
 * A look at a path goes from the drive to the host path to the kind of file, and stops at the
 * first step that fails with the reason filled in. failed_path and drive_hint take a fresh look
 * when a message is wanted and turn it into text, so they tell how things stand then, not when the
 * failed call was made. A fix is set only for a drive that cannot be used, and both functions take
 * a fix that is not empty as the sign of that.
 */
#include "ctl/path_look.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "board/setup.h"
#include "platform/console.h"
#include "platform/drives.h"

namespace talmail::ctl {
namespace {

using Kind = dos::FileKind;

// The drive the path lies on; false (with `place` saying why) when that
// drive does not exist or has no root.
bool drive_usable(std::string_view path, PathLook& place) {
  // A path without a drive letter is judged by the current drive, so the answer can change after a
  // setdisk.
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
  place.on_default_drive = mapping->by_default;
  if (mapping->root_error != 0) {
    place.why = "the root of drive " + drive_name(drive) + ", " + mapping->root +
                ", cannot be used: " + dos::file_error_text(mapping->root_error);
    place.fix = "create " + mapping->root + ", or set " + drive_variable(drive) +
                " to the host directory that is " + drive_name(drive);
    return false;
  }
  return true;
}

// The host path of the longest leading part of `path` that leads
// somewhere, the rest appended as written.
std::string host_path_tried(std::string_view path) {
  std::size_t cut = path.find_last_of('\\');
  // Stopping at 0 also keeps cut - 1 below from wrapping round. If only C:\SPOOL exists,
  // C:\SPOOL\NEW\X.DAT is tried as C:\SPOOL\NEW, then as C:\SPOOL, and "NEW/X.DAT" is appended to
  // the host path of that.
  while (cut != std::string_view::npos && cut > 0) {
    std::string_view head = path.substr(0, cut);
    // In DOS a bare "C:" means the current directory of that drive; the backslash is kept so that
    // the root is asked for.
    if (head.back() == ':') head = path.substr(0, cut + 1);
    if (dos::StatusOr<std::string> host = dos::host_path_of(head); host.ok()) {
      std::string rest(path.substr(cut + 1));
      std::replace(rest.begin(), rest.end(), '\\', '/');
      return *host + (host->ends_with('/') ? "" : "/") + rest;
    }
    cut = path.find_last_of('\\', cut - 1);
  }
  return "";
}

// What to do when a path on C: is missing while C: is the host root by
// default: most likely the board's drive is not mapped.
std::string default_drive_hint() {
  return "C: is the host root, since TALMAIL_DRIVE_C is not set: set TALMAIL_DRIVE_C to the "
         "host directory that is the board's C:";
}

}  // namespace

PathLook look_at(std::string_view path) {
  PathLook place;
  if (path.empty()) {
    place.why = "an empty path names nothing";
    return place;
  }
  if (!drive_usable(path, place)) return place;
  dos::StatusOr<std::string> host = dos::host_path_of(path);
  if (!host.ok()) {
    place.why = host.status().file_reason();
    place.tried = host_path_tried(path);
    return place;
  }
  place.host = *host;
  dos::Status unknown;
  place.kind = dos::file_kind(path, &unknown);
  // Here host is set as well as why: the path leads somewhere, but what stands there could not be
  // told.
  if (place.kind == Kind::kUnknown) place.why = unknown.file_reason();
  return place;
}

std::string failed_path(const std::string& path, const dos::Status& error) {
  PathLook look = look_at(path);
  std::string text = path;
  std::string host = look.leads_somewhere() ? look.host : look.tried;
  if (!host.empty()) text += " (" + host + ")";
  // The drive's own reason takes the place of the caller's error, which would only be a
  // consequence of it.
  if (!look.fix.empty()) return text + ": " + look.why + ": " + look.fix;
  text += ": " + error.file_reason();
  // Only a missing file points to a wrong root for C:; another error, such as a refused access,
  // gets no hint.
  if (look.on_default_drive && error.error() == ENOENT) text += ": " + default_drive_hint();
  return text;
}

std::string drive_hint(const std::string& given) {
  if (!dos::has_drive(given)) return "";
  PathLook look = look_at(given);
  if (!look.fix.empty()) return "; " + look.why + ": " + look.fix;
  // kind starts as kMissing, so a path that leads nowhere passes this test too; that is why the
  // next line may have to fall back on tried.
  if (!look.on_default_drive || look.kind != Kind::kMissing) return "";
  std::string host = look.leads_somewhere() ? look.host : look.tried;
  return "; looked for at " + host + ": " + default_drive_hint();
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
