// The execute-file reader on any bytes a remote site may send.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/run_state.h"
#include "common/text.h"
#include "platform/drives.h"
#include "run/run_scan.h"
#include "scratch_drive.h"
#include "spool/execute_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const testing_support::TempTree& drive = fuzzing::scratch_drive();
  fuzzing::start_input();
  talmail::alias = "mybox mbx";
  talmail::sdb = !bytes.empty() && bytes.front() == '1';
  drive.write("site/X1.X", bytes);
  FUZZ_REQUIRE(dos::chdir("\\site") == 0);

  std::string touser;
  std::string datfile;
  int result = talmail::mailtype("X1.X", touser, datfile);
  FUZZ_REQUIRE(result == 0 || result == 1);
  FUZZ_REQUIRE(touser.size() <= talmail::kRecipientRoom);
  if (!talmail::contains(fuzzing::without_cr(bytes), "C rmail")) {
    FUZZ_REQUIRE(result == 0 && touser.empty());
  }
  if (result == 1) {
    // The fragment runs from a decimal digit and ends in ".D".
    FUZZ_REQUIRE(datfile.size() >= 3 && datfile[0] >= '0' && datfile[0] <= '9');
    FUZZ_REQUIRE(datfile.ends_with(".D"));
  }
  return 0;
}
