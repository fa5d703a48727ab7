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

// What get_from_static() came to: the value found; none, since no line holds
// the key or the file lacks every setting (missing, no file, forbidden); or
// none that can be told, since the file could not be read to its end (or
// opened for another reason), and it may hold the key after all.
enum class StaticValue { kFound, kMissing, kUnknown };

// The value (lower case, "/" turned into "\") goes into `found` when a line
// holds the key; otherwise `found` is left as it was.  What went wrong goes
// to `reporter`.
StaticValue get_from_static(std::string_view search, std::string& found, Reporter& reporter);

}  // namespace talmail
