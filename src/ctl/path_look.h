// Where a DOS path leads, told for a person: its host path and what stands
// there, or why it leads nowhere, with the fix when its drive is to blame.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_ops.h"

namespace talmail::ctl {

struct PathLook {
  std::string host;  // empty when the path leads nowhere
  dos::FileKind kind = dos::FileKind::kMissing;
  std::string why;  // why it leads nowhere, or what it is cannot be told
  std::string fix;  // when a drive that is not mapped, or has no root, is to blame
  // Where the path would lie when it leads nowhere for want of a directory
  // on its way: the host path of the part that exists, the rest as written.
  std::string tried;
  bool on_default_drive = false;  // C: with TALMAIL_DRIVE_C unset, the host root
  bool leads_somewhere() const { return !host.empty(); }
};
PathLook look_at(std::string_view path);

// "<path> (<host path>): <reason>", for a line that says why; the drive's
// own reason and fix when a drive that is not mapped or has no root is to
// blame, and the drive's setting when C: is the host root by default.
std::string failed_path(const std::string& path, const dos::Status& error);
// For a path given with its drive letter that could not be read: where it
// was looked for and what to do when its drive is to blame, as "; ..." to
// follow the reason; empty when the drive is not to blame.
std::string drive_hint(const std::string& given);

// "C:" and "TALMAIL_DRIVE_C" of a drive number.
std::string drive_name(int drive);
std::string drive_variable(int drive);

// "a file", "a directory", "missing", ...
std::string kind_text(dos::FileKind kind);

}  // namespace talmail::ctl
