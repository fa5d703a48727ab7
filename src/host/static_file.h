// Look-up of one key in the Waffle static file named by WAFFLE.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talmail {

// Room of a value taken from the static file.
constexpr std::size_t kStaticValueRoom = 192;

// 1 and the value (lower case, "/" turned into "\") in `found` when a line
// holds the key; 0 when it is not found or the file cannot be opened, -1
// when it could not be read to its end; `found` is then left as it was.
int get_from_static(std::string_view search, std::string& found);

}  // namespace talmail
