// Host directory look-ups for the path resolver and the directory search.
// Listings are cached per directory so that finding names case-insensitively
// costs the same for the ten-thousandth file of a spool as for the first.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/file_stamp.h"
#include "platform/status.h"

namespace dos {

// The host name of the entry `component` in `directory`: the exact spelling
// when it exists, else the first name in byte order that equals it with letter
// case ignored.  `info` receives the entry's lstat.  Without a result, errno
// is ENOENT only when the entry is known to be missing.
std::optional<std::string> find_entry(const std::string& directory, std::string_view component,
                                      struct stat& info);

struct HostEntry {
  std::string name;
  bool plain_file = false;
};

// Every entry of `directory` except "." and "..", in byte order; the
// failure when the directory cannot be read.  Valid until the next call into
// this file.
StatusOr<const std::vector<HostEntry>*> directory_entries(const std::string& directory);

// Call after creating, renaming or removing anything in `directory`.
void forget_listing(const std::string& directory);
void forget_listings();

std::string parent_of(const std::string& host_path);
// Writes all of `content` to `fd`, again after an interruption; false with
// errno set.
bool write_all(int fd, std::string_view content);
// What tells one stored file of a directory from another, whatever its name.
std::string identity_of(const struct stat& info);
// The stamp of a plain file; none for anything else.
std::optional<FileStamp> stamp_of(const struct stat& info);

}  // namespace dos
