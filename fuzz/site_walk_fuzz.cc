// The site list walk over a small spool, with a site list of any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/drives.h"
#include "platform/text_file.h"
#include "run/run_scan.h"
#include "scratch_drive.h"
#include "spool/site_walk.h"

namespace {

constexpr std::string_view kMail = "From: karl@alpha\r\n\r\nbody\r\n";

void make_spool(const testing_support::TempTree& drive) {
  drive.write("spool/alpha/X1001.X", "U uucp alpha\r\nF D.alphB1001\r\nC rmail anna\r\n");
  drive.write("spool/alpha/B1001.D", kMail);
  drive.write("spool/Beta/X2001.X", "U uucp beta\r\nF D.betaB2001\r\nC rnews\r\n");
  drive.write("spool/Beta/B2001.D", "Path: beta\r\n\r\nnews\r\n");
}

// The walk leaves every site with "..", and ends the run when that fails at
// a drive's root.  A site name that does not lead down from where the walk
// stands could take it there, so such lists are not tried: the rest of the
// walk is what is fuzzed here.
bool leads_down(std::string_view site) {
  if (site.empty()) return true;
  if (site.front() == '\\' || site.front() == '/' || site.find(':') != std::string_view::npos) {
    return false;
  }
  bool down = false;
  std::size_t start = 0;
  while (start <= site.size()) {
    std::size_t end = site.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = site.size();
    std::string_view part = site.substr(start, end - start);
    if (part == "..") return false;
    if (!part.empty() && part != ".") down = true;
    start = end + 1;
  }
  return down;
}

bool every_site_leads_down(std::string_view list) {
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find_first_of(std::string_view("\n\x1A", 2), start);
    if (end == std::string_view::npos) end = list.size();
    std::string line = fuzzing::without_cr(list.substr(start, end - start));
    if (!line.empty() && line[0] != '#' && !leads_down(talmail::site_name(line))) return false;
    if (end < list.size() && list[end] == 0x1A) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!every_site_leads_down(bytes)) return -1;
  const testing_support::TempTree& drive = fuzzing::scratch_drive();
  static const bool made = (make_spool(drive), true);
  (void)made;
  testing_support::ScanRun& run = fuzzing::start_input();
  run.local_names = "mybox mbx";
  drive.write("spool/sites", bytes);
  drive.remove("maillog");
  run.mail_log.stream = dos::File::open("C:\\maillog", "a+");
  run.mail_log.path = "C:\\maillog";
  FUZZ_REQUIRE(run.mail_log.stream.is_open());
  FUZZ_REQUIRE(dos::chdir("\\spool").ok());

  FUZZ_REQUIRE(talmail::work("sites", run.context()));
  FUZZ_REQUIRE(run.mail_log.stream.close());

  // Every record is a whole line for the one mail of the spool.
  const std::string tail = ", To: anna, From:  karl@alpha, Len: " + std::to_string(kMail.size());
  std::string log = drive.read("maillog");
  FUZZ_REQUIRE(log.empty() || log.ends_with("\r\n"));
  FUZZ_REQUIRE(run.mail_found == !log.empty());
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    std::string_view line = std::string_view(log).substr(start, end - start);
    FUZZ_REQUIRE(line.find(" Site: ") == 17 && line.ends_with(tail));
    start = end + 2;
  }
  FUZZ_REQUIRE(!drive.exists("spool/alpha/x.ok") && !drive.exists("spool/Beta/x.ok"));
  return 0;
}
