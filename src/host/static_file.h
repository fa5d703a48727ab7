// Look-up of one key in the Waffle static file named by WAFFLE.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "diag/reporter.h"

namespace talmail {

// Room of a value taken from the static file.
constexpr std::size_t kStaticValueRoom = 192;

// What one look-up found, told without a word: for the tools that only look.
struct StaticLookup {
  enum class Result { kFound, kNotFound, kNoWaffle, kNotOpened, kNotRead };
  Result result = Result::kNotFound;
  std::string path;  // the static file as WAFFLE names it
  int error = 0;     // the errno of an open or a read that failed
  std::string value;
};
StaticLookup look_up_static(std::string_view search);

// 1 and the value (lower case, "/" turned into "\") in `found` when a line
// holds the key; 0 when it is not found or the file cannot be opened, -1
// when it could not be read to its end; `found` is then left as it was.  What
// went wrong goes to `reporter`.
int get_from_static(std::string_view search, std::string& found, Reporter& reporter);

}  // namespace talmail
