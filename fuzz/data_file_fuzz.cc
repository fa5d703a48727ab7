// The two data-file readers, the sender and the body length, on any bytes a
// remote site may send.  The body length is checked against a reading of the
// bytes of its own: the body begins after the first complete line that holds
// nothing but carriage returns, before any Ctrl-Z.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/line_scan.h"
#include "common/text.h"
#include "platform/text_file.h"
#include "run/run_scan.h"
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
  talmail::Reporter& reporter = fuzzing::start_input().reporter;
  reporter.set_enhanced_logging(!bytes.empty() && bytes.front() == 'R');
  drive.write("B1.D", bytes);

  dos::File testh = dos::File::open("C:\\B1.D", "r");
  FUZZ_REQUIRE(testh.is_open());
  int64_t length = talmail::get_file_len(testh);
  FUZZ_REQUIRE(length == static_cast<int64_t>(size));
  std::string from;
  talmail::SenderStop stop = talmail::get_sender(testh, length, from);
  talmail::trace_sender(reporter, stop, from);
  FUZZ_REQUIRE(testh.tell() == 0);
  FUZZ_REQUIRE(from.size() <= talmail::kSenderRoom);
  std::string text = fuzzing::without_cr(bytes);
  if (!talmail::contains(text, "From")) FUZZ_REQUIRE(from == "UNKNOWN-ERR");
  if (stop == talmail::SenderStop::kFromLine) FUZZ_REQUIRE(talmail::contains(text, "From:"));
  talmail::BodyLength body = talmail::get_body_len(testh);
  talmail::trace_body_len(reporter, body);
  FUZZ_REQUIRE(body.length == expected_body_len(bytes));
  FUZZ_REQUIRE(body.header_ended == (body.length < length));
  FUZZ_REQUIRE(testh.tell() == 0);
  return 0;
}
