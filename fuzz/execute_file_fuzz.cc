// The execute-file reader on any bytes a remote site may send.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "platform/drives.h"
#include "run/run_scan.h"
#include "scratch_drive.h"
#include "spool/execute_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const testing_support::TempTree& drive = fuzzing::scratch_drive();
  testing_support::ScanRun& run = fuzzing::start_input();
  run.local_names = "mybox mbx";
  run.reporter.set_enhanced_logging(!bytes.empty() && bytes.front() == '1');
  drive.write("site/X1.X", bytes);
  FUZZ_REQUIRE(dos::chdir("\\site").ok());

  std::string touser;
  std::string datfile;
  bool mail = talmail::mailtype("X1.X", touser, datfile, run.local_names, run.reporter);
  FUZZ_REQUIRE(touser.size() <= talmail::kRecipientRoom);
  if (!talmail::contains(fuzzing::without_cr(bytes), "C rmail")) {
    FUZZ_REQUIRE(!mail && touser.empty());
  }
  if (mail) {
    // The fragment runs from a decimal digit and ends in ".D".
    FUZZ_REQUIRE(datfile.size() >= 3 && datfile[0] >= '0' && datfile[0] <= '9');
    FUZZ_REQUIRE(datfile.ends_with(".D"));
  }
  return 0;
}
