// The two data-file readers, the sender and the body length, on any bytes a
// remote site may send.  The body length is checked against a reading of the
// bytes of its own: the body begins after the first complete line that holds
// nothing but carriage returns, before any Ctrl-Z.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/line_scan.h"
#include "common/run_state.h"
#include "common/text.h"
#include "platform/text_file.h"
#include "scratch_drive.h"
#include "spool/data_file.h"

namespace {

constexpr char kCtrlZ = 0x1A;

int64_t expected_body_len(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of(std::string_view("\n\x1A", 2), start);
    if (end == std::string_view::npos || bytes[end] == kCtrlZ) break;
    std::string_view line = bytes.substr(start, end - start);
    if (line.find_first_not_of('\r') == std::string_view::npos) {
      return static_cast<int64_t>(bytes.size() - end - 1);
    }
    start = end + 1;
  }
  return static_cast<int64_t>(bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const testing_support::TempTree& drive = fuzzing::scratch_drive();
  fuzzing::start_input();
  talmail::sdb = !bytes.empty() && bytes.front() == 'R';
  drive.write("B1.D", bytes);

  dos::File testh = dos::File::open("C:\\B1.D", "r");
  FUZZ_REQUIRE(testh.is_open());
  int64_t length = talmail::get_file_len(testh);
  FUZZ_REQUIRE(length == static_cast<int64_t>(size));
  std::string from;
  FUZZ_REQUIRE(talmail::get_sender(testh, length, from) == 1);
  FUZZ_REQUIRE(testh.tell() == 0);
  FUZZ_REQUIRE(from.size() <= talmail::kSenderRoom);
  if (!talmail::contains(fuzzing::without_cr(bytes), "From")) FUZZ_REQUIRE(from == "UNKNOWN-ERR");
  FUZZ_REQUIRE(talmail::get_body_len(testh) == expected_body_len(bytes));
  FUZZ_REQUIRE(testh.tell() == 0);
  return 0;
}
