// Host files of the companion tools: the files beside a mail log, found as
// the DOS side names them, and reports written whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace dos {

// The host path of the entry `name` in the directory of `host_file`, its
// letter case ignored as on DOS.  The failure when there is no such entry
// (ENOENT) or the directory cannot be read.
StatusOr<std::string> find_beside(const std::string& host_file, std::string_view name);

// The names of the plain files in the directory of `host_file`, as it
// stands now, in byte order; the failure when it cannot be read.
StatusOr<std::vector<std::string>> plain_files_beside(const std::string& host_file);

// Whether `host_path` is a plain file; false with errno set otherwise
// (EISDIR for a directory).
bool is_plain_file(const std::string& host_path);

// Whether the host paths `a` and `b` name one file: one stored file (its
// device and inode the same, whatever the names and links), or the same
// place once the links of their directories are resolved, for a file that
// is not there yet.  The failure when the system could not tell.
StatusOr<bool> same_host_file(const std::string& a, const std::string& b);

// Where the host path `host_path` leads: every link on it followed to the
// file it reaches; for a name that is not there (or a link that leads
// nowhere, which a write replaces), its directory's links resolved and the
// name as written.  The failure when its directory cannot be resolved
// (ENOENT when it is not there).
StatusOr<std::string> resolved_host_path(const std::string& host_path);

// Whether `place`, a host path as resolved_host_path() gives it, is the
// directory `directory` or lies below it, however deep: each directory from
// `place` up to the root is compared with `directory` by device and inode,
// so that no second name or mount of the directory gets around it.  False
// when `directory` is not there; the failure when a directory on the way
// cannot be looked up.
StatusOr<bool> lies_within(const std::string& place, const std::string& directory);

// Stores `content` as the file `host_path`: written whole under a temporary
// name beside it, made durable, then renamed into place, so that a reader
// never sees part of it.  The failure, nothing left behind.  A link is
// followed (the link stays), and a device or a pipe is written to as it
// stands.
Status write_whole(const std::string& host_path, std::string_view content);

}  // namespace dos
