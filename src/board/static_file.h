// Look-up of one key in the Waffle static file named by WAFFLE.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace talmail {

// Room of a value taken from the static file.
constexpr std::size_t kStaticValueRoom = 192;

// What one look-up found, told without a word: the run says what it makes of
// it, the tools that only look say it their way.
struct StaticLookup {
  enum class Result { kFound, kNotFound, kNoWaffle, kNotOpened, kNotRead };
  Result result = Result::kNotFound;
  std::string path;    // the static file as WAFFLE names it
  dos::Status status;  // why the file could not be opened or read
  // When found: lower case, "/" turned into "\"; empty otherwise.
  std::string value;
};
StaticLookup look_up_static(std::string_view search);

}  // namespace talmail
