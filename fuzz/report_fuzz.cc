// The report of a mail log of any bytes.  Its per-user totals (the block's
// total and the pending bytes) must be what the rewrite itself makes of the
// same log, every output format must come out of it, the log counted in
// parts must give the same report, and the one passes for the lines TALMAIL
// writes must read every line they take as the general rules do.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "maillog/log_line.h"
#include "maillog/rewrite.h"
#include "maillog/written_lines.h"
#include "platform/drives.h"
#include "report/formats.h"
#include "report/log_parts.h"
#include "report/log_source.h"
#include "scratch_drive.h"

namespace {

using Totals = std::map<std::string, int64_t>;

// Sums saturate at the 64-bit limits, and a saturated sum depends on the
// order of its parts: the report adds a block's totals and the records
// behind it apart, the rewrite in the order of the lines.  Inputs whose
// numbers could reach the limits are left out of the comparison.
bool small_numbers(std::string_view bytes) {
  std::size_t run = 0;
  for (char c : bytes) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 15) return false;
  }
  return true;
}

// Totals that are not 0: a user whose total is 0 may lack a Total line.
Totals report_totals(const talmail::report::Report& report) {
  Totals totals;
  for (const auto& user : report.users) {
    int64_t total = user.block_total.value_or(0) + user.pending.value_or(0);
    if (total != 0) totals[user.user] = total;
  }
  return totals;
}

Totals block_totals(std::string_view written) {
  Totals totals;
  std::size_t at = written.rfind("\r\nAmount:");
  FUZZ_REQUIRE(at != std::string_view::npos);
  at = written.find("\r\n", at + 2) + 2;
  while (at < written.size()) {
    std::size_t end = written.find("\r\n", at);
    std::string_view line = written.substr(at, end - at);
    std::string user;
    int64_t sum = 0;
    if (talmail::get_amount_line(line, user, sum) && sum != 0) totals[user] = sum;
    at = end + 2;
  }
  return totals;
}

// The one pass for lines as TALMAIL writes them takes only record lines,
// and reads them as the general rules do, line after line as when it
// reads a run of them.
void check_written_shape(std::string_view bytes) {
  // Bytes that end no line stand behind the input, so that its last lines
  // too have the bytes stored behind them that the one pass looks at.
  std::string padded(bytes);
  padded.append(talmail::written::kStored, 'x');
  std::string_view ahead = padded;
  talmail::WrittenLines run(ahead, bytes.size());
  while (!bytes.empty()) {
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    talmail::RecordParts stored;
    std::size_t start = run.position();
    if (std::size_t length = run.next(stored)) {
      // Taken from the stored bytes, line end and all: a line the line
      // reader gives as it stands, read as the general rules read it.
      FUZZ_REQUIRE(length == line.size() + 1);
      FUZZ_REQUIRE(run.position() == start + length);
      std::string_view text = line.substr(0, line.size() - (line.ends_with('\r') ? 1 : 0));
      FUZZ_REQUIRE(text.find('\r') == std::string_view::npos);
      FUZZ_REQUIRE(talmail::is_record_line(text));
      FUZZ_REQUIRE(stored == talmail::record_parts(text));
    } else {
      FUZZ_REQUIRE(run.position() == start);
    }
    bytes.remove_prefix(std::min(bytes.size(), line.size() + 1));
    ahead.remove_prefix(std::min(ahead.size(), line.size() + 1));
    // A line the run did not take is the general reader's; the run goes
    // on behind it.
    if (run.position() == start) run = talmail::WrittenLines(ahead, bytes.size());
    talmail::RecordParts parts;
    if (!talmail::written_record_parts(line, parts)) continue;
    FUZZ_REQUIRE(talmail::is_record_line(line));
    FUZZ_REQUIRE(parts == talmail::record_parts(line));
  }
}

// The log counted in three parts, wherever they begin, must give the report
// of one pass.
void check_parts(const std::string& host, std::size_t size, const std::string& one_pass,
                 const std::vector<talmail::report::Section>& sections) {
  dos::File log = dos::File::open_host(host, "r", dos::CtrlZ::kOrdinary);
  FUZZ_REQUIRE(log.is_open());
  auto length = static_cast<int64_t>(size);
  talmail::report::LogTally tally({});
  FUZZ_REQUIRE(
      talmail::report::count_in_parts(log, length, {0, length / 3, length * 2 / 3}, tally).ok());
  talmail::report::FieldText as_stored;
  FUZZ_REQUIRE(talmail::report::json_report(tally.finish("mailadm", 0), sections, as_stored) ==
               one_pass);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_written_shape(bytes);
  const testing_support::TempTree& drive = fuzzing::scratch_drive();
  testing_support::ScanRun& run = fuzzing::start_input();
  drive.remove("admin/talmail.lck");
  drive.write("admin/mailadm", bytes);

  talmail::report::LogTally tally({});
  talmail::report::LogRead read = talmail::report::read_log(drive.path("admin/mailadm"), 0, tally);
  FUZZ_REQUIRE(read.read && read.note.empty());
  talmail::report::Report report = tally.finish("mailadm", 0);
  const auto& overview = report.overview;
  FUZZ_REQUIRE(overview.local.messages + overview.non_local.messages == overview.records.messages);
  FUZZ_REQUIRE(overview.undated <= overview.records.messages);

  std::vector<talmail::report::Section> sections(std::begin(talmail::report::kAllSections),
                                                 std::end(talmail::report::kAllSections));
  talmail::report::FieldText as_stored;
  talmail::report::text_report(report, sections, as_stored);
  std::string json = talmail::report::json_report(report, sections, as_stored);
  std::string pieces;
  FUZZ_REQUIRE(talmail::report::write_json_report(report, sections, as_stored,
                                                  [&pieces](std::string_view piece) {
                                                    pieces += piece;
                                                    return true;
                                                  }));
  FUZZ_REQUIRE(pieces == json);
  check_parts(drive.path("admin/mailadm"), size, json, sections);
  talmail::report::html_report(report, sections, as_stored);
  talmail::report::csv_report(report, talmail::report::Section::kUsers, as_stored);

  FUZZ_REQUIRE(dos::chdir("\\admin").ok());
  // A rewrite runs with the run's lock on the log held.
  dos::FileLock loglock;
  FUZZ_REQUIRE(loglock.acquire("talmail.lck", 0) == dos::LockResult::kLocked);
  FUZZ_REQUIRE(talmail::eval_amountfile("mailadm", loglock, run.reporter));
  if (small_numbers(bytes)) {
    FUZZ_REQUIRE(report_totals(report) == block_totals(drive.read("admin/mailadm")));
  }
  return 0;
}
