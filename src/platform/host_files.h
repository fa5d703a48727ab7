// Host files of the companion tools: the files beside a mail log, found as
// the DOS side names them, and reports written whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace dos {

// The host path of the entry `name` in the directory of `host_file`, its
// letter case ignored as on DOS.  None when there is no such entry (errno
// ENOENT) or the directory cannot be read (errno tells).
std::optional<std::string> find_beside(const std::string& host_file, std::string_view name);

// Whether `host_path` is a plain file; false with errno set otherwise
// (EISDIR for a directory).
bool is_plain_file(const std::string& host_path);

// Whether the host paths `a` and `b` name one file: one stored file (its
// device and inode the same, whatever the names and links), or the same
// place once the links of their directories are resolved, for a file that
// is not there yet.  None, errno set, when the system could not tell.
std::optional<bool> same_host_file(const std::string& a, const std::string& b);

// Stores `content` as the file `host_path`: written whole under a temporary
// name beside it, made durable, then renamed into place, so that a reader
// never sees part of it.  The failure, nothing left behind.  A link is
// followed (the link stays), and a device or a pipe is written to as it
// stands.
Status write_whole(const std::string& host_path, std::string_view content);

}  // namespace dos
