// Who owns a file, and how TALMAIL makes the files it keeps beside a mail
// log: the mode they are made with (TALMAIL_FILE_MODE), the group they take
// from their directory, and the owner, group and mode that a file made in
// the place of another (the rewritten log) takes over from it.  A file that
// another user's run made or rewrote would be that user's, and the owner's
// own runs could no longer write it.  The ids are the system's, the names
// only for messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_ops.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

namespace dos {

inline constexpr uint32_t kSuperuser = 0;

// The user this process acts as on files: its effective user, the one that
// runuser or setpriv made it.
uint32_t effective_user();

// "uucp", or the number where the user database names none.
std::string user_name(uint32_t user);
std::string group_name(uint32_t group);
// The user called `name`; none when the user database has none.
std::optional<uint32_t> user_named(std::string_view name);

// "0644": permission bits as chmod takes them, for messages.
std::string mode_text(unsigned mode);

// The variable that sets the mode of the files TALMAIL makes.
inline constexpr const char* kFileModeVariable = "TALMAIL_FILE_MODE";
// The mode that `text` gives in octal ("0640", "600"): the permission bits
// only, and the owner must read and write, since every run opens what it
// made for both.  None for any other text.
std::optional<unsigned> file_mode_named(std::string_view text);
// The mode that TALMAIL makes its files with: TALMAIL_FILE_MODE when set,
// else kStateFileMode; the umask may narrow it.  The failure names the
// variable and its value when that is no mode.
StatusOr<unsigned> new_file_mode();

// Whether this process may give a file the owner and group of `model`: as
// root, or as that owner when it is a member of that group (or the group
// is its own).
bool may_give_owner_of(const EntryFacts& model);

// For the makers of files of this layer: gives the file just made, open as
// `fd` at the host path `host_path`, the group of its directory, so that
// the board's group may read it whoever made it.  Where the system does not
// let this process (not a member of that group, not root), the file keeps
// the group it was made with.  The failure of anything else.
Status take_group_of_directory(const UniqueFd& fd, const std::string& host_path);

}  // namespace dos
