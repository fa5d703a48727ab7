// What tells a stored file from a later one under the same name, once the
// first is gone: a file system hands a freed inode to the next file made,
// often at once and with the same size, but the next file is written at a
// later moment.  The change time is left out on purpose: a chmod or chown
// of the spool by its admin changes it, and would make every job look new.
#pragma once

#include <compare>
#include <cstdint>

namespace dos {

struct FileStamp {
  int64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;  // nanoseconds since 1970, as the file system keeps them
  auto operator<=>(const FileStamp&) const = default;
};

}  // namespace dos
