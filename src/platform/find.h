// Directory search by DOS wildcard.  Only plain files with valid 8.3 names are
// seen, reported in upper case and in ascending byte order of those names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace dos {

struct ffblk {
  std::string ff_name;
  Status failure;                  // why the directory could not be searched; ok when it was
  std::vector<std::string> found;  // the upper-cased names of the search
  std::size_t next = 0;
};

// 0 when a file was found (its name in ff_name), -1 when none is left or
// the directory could not be searched (block.failure tells why).
// `attrib` 0 asks for plain files; no other search is used.
int findfirst(std::string_view pattern, ffblk& block, int attrib);
int findnext(ffblk& block);

}  // namespace dos
