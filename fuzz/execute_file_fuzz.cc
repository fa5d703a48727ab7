// The execute-file readers of both layouts on any bytes a remote site may
// send, as the scan's site readers call them, and the run's scan of a board
// site that holds such a file (with enhanced logging when the bytes begin
// with '1': the traces of what was read).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/drives.h"
#include "run/run_scan.h"
#include "scratch_drive.h"
#include "spool/execute_file.h"
#include "spool/layout_setting.h"
#include "spool/site_reader.h"

namespace {

// The one job of the current directory, a site directory of `layout`.
talmail::ExecuteFileReading read_the_job(talmail::LayoutKind layout,
                                         const talmail::ReadOptions& options) {
  std::unique_ptr<talmail::SiteReader> reader = talmail::spool_layout(layout).site_reader(options);
  dos::StatusOr<std::vector<std::string>> names = reader->execute_files();
  FUZZ_REQUIRE(names.ok() && names->size() == 1);
  return reader->read_execute_file(names->front());
}

void require_recipients_fit(const talmail::ExecuteFileReading& job) {
  FUZZ_REQUIRE(job.touser.size() <= talmail::kRecipientRoom);
  for (const std::string& recipient : job.recipients)
    FUZZ_REQUIRE(recipient.size() <= talmail::kRecipientRoom);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const testing_support::TempTree& drive = fuzzing::scratch_drive();
  testing_support::ScanRun& run = fuzzing::start_input();
  run.local_names = "mybox mbx";
  run.reporter.set_enhanced_logging(!bytes.empty() && bytes.front() == '1');
  drive.write("spool/sites", "site\r\n");
  drive.write("spool/site/X1.X", bytes);
  drive.write("spool/node/X./X.node1", bytes);
  drive.mkdir("spool/node/D.");
  bool rmail = talmail::contains(fuzzing::without_cr(bytes), "C rmail");
  talmail::ReadOptions options{run.local_names, false};

  FUZZ_REQUIRE(dos::chdir("\\spool\\site").ok());
  talmail::ExecuteFileReading board = read_the_job(talmail::LayoutKind::kBoard, options);
  require_recipients_fit(board);
  FUZZ_REQUIRE(board.kind != talmail::ExecuteKind::kUnreadable);
  if (!rmail) FUZZ_REQUIRE(board.kind != talmail::ExecuteKind::kMail && board.touser.empty());
  if (board.kind == talmail::ExecuteKind::kMail) {
    // The fragment runs from a decimal digit and ends in ".D".
    FUZZ_REQUIRE(board.datfile.size() >= 3 && board.datfile[0] >= '0' && board.datfile[0] <= '9');
    FUZZ_REQUIRE(board.datfile.ends_with(".D"));
  }

  FUZZ_REQUIRE(dos::chdir("\\spool\\node").ok());
  talmail::ExecuteFileReading taylor = read_the_job(talmail::LayoutKind::kTaylor, options);
  require_recipients_fit(taylor);
  FUZZ_REQUIRE(taylor.kind != talmail::ExecuteKind::kUnreadable && taylor.stamp);
  if (!rmail) FUZZ_REQUIRE(taylor.kind != talmail::ExecuteKind::kMail && taylor.recipients.empty());
  if (taylor.kind == talmail::ExecuteKind::kMail) {
    // The data file's name is one word of an F line.
    FUZZ_REQUIRE(!taylor.datfile.empty() && taylor.datfile.find(' ') == std::string::npos);
    FUZZ_REQUIRE(talmail::contains(fuzzing::without_cr(bytes), "F " + taylor.datfile));
  }

  // The site has no data file: the scan logs nothing and leaves no work list.
  FUZZ_REQUIRE(dos::chdir("\\spool").ok());
  FUZZ_REQUIRE(talmail::work("sites", run.context()));
  FUZZ_REQUIRE(!run.mail_found && !drive.exists("spool/site/x.ok"));
  return 0;
}
