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
  bool leads_somewhere() const { return !host.empty(); }
};
PathLook look_at(std::string_view path);

// "C:" and "TALMAIL_DRIVE_C" of a drive number.
std::string drive_name(int drive);
std::string drive_variable(int drive);

// "a file", "a directory", "missing", ...
std::string kind_text(dos::FileKind kind);

}  // namespace talmail::ctl
