// The static-file lookup on any bytes: each of the four keys the start-up
// asks for, and one key taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/static_file.h"
#include "run/startup.h"
#include "scratch_drive.h"

namespace {

void look_up(std::string_view key, talmail::Reporter& reporter) {
  talmail::StaticLookup lookup = talmail::look_up_static(key);
  talmail::StaticValue result = talmail::static_value(lookup, reporter);
  FUZZ_REQUIRE(result != talmail::StaticValue::kUnknown);
  const std::string& found = lookup.value;
  if (result == talmail::StaticValue::kMissing) {
    FUZZ_REQUIRE(found.empty());
    return;
  }
  FUZZ_REQUIRE(found.size() <= talmail::kStaticValueRoom);
  FUZZ_REQUIRE(found.empty() || found.front() != ' ');
  for (char c : found)
    FUZZ_REQUIRE(c != '/' && !(c >= 'A' && c <= 'Z'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const testing_support::TempTree& drive = fuzzing::scratch_drive();
  talmail::Reporter& reporter = fuzzing::start_input().reporter;
  drive.write("waffle/static", bytes);
  ::setenv("WAFFLE", "c:\\waffle\\static", 1);
  for (std::string_view key : {"node", "alias", "spool", "waffle"})
    look_up(key, reporter);
  // A key is lower case letters; the first line's leading ones give one.
  std::size_t letters = bytes.find_first_not_of("abcdefghijklmnopqrstuvwxyz");
  look_up(bytes.substr(0, letters == std::string_view::npos ? bytes.size() : letters), reporter);
  return 0;
}
