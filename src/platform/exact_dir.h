// A sub-directory of the current directory read by exact host names, as a
// spool that a Unix program keeps is laid out: its names are case-sensitive
// and longer than 8.3, and no DOS look-up may take one for another.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stamp.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

namespace dos {

// The sub-directory `name` of the current directory, held open by its
// exact name, a link in its place not followed; the failure when it cannot
// be opened (ENOENT: there is none).  What is found in it stays in it,
// whatever becomes of its name.  File::open_in() opens its files.
StatusOr<UniqueFd> open_subdirectory(std::string_view name);

// The sub-directory `name` of a directory so held, in the same way.
StatusOr<UniqueFd> open_subdirectory_in(const UniqueFd& directory, std::string_view name);

// The plain files of a directory so held, in byte order of their names;
// links and anything but plain files are left out.  The failure when it
// cannot be listed, or an entry of it cannot be looked at.
StatusOr<std::vector<std::string>> plain_files_in(const UniqueFd& directory);

// The sub-directories of the current directory whose names do not begin
// with ".", in byte order of their names; links are left out.  The failure
// when it cannot be listed, or an entry of it cannot be looked at.
StatusOr<std::vector<std::string>> subdirectories_here();

// The stamp of the plain file `name` of a directory so held, a link not
// followed; none when no plain file stands under the name or it cannot be
// looked at.
std::optional<FileStamp> file_stamp_in(const UniqueFd& directory, std::string_view name);

}  // namespace dos
