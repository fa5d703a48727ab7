// Stored bytes of any kind, read by every fast reader of the mail log's
// lines through every set of lanes this processor has (the SSE2 and AVX2
// masks of maillog/byte_masks.h): each must read them as it reads them
// through the plain lanes, a byte at a time, and the plain lanes as the
// reading rules read the lines one by one:
//
//   - the run of lines that the rewrite keeps as stored, in front of the
//     old block: whole lines ending in CR LF with no other CR, each holding
//     "To:", not beginning with "A" and no longer than the line reader
//     holds;
//   - the record lines as TALMAIL writes them, read one after another where
//     they are stored: each the parts that the general rules give.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "maillog/byte_masks.h"
#include "maillog/log_line.h"
#include "maillog/stored_records.h"
#include "maillog/written_lines.h"
#include "platform/text_file.h"
#include "scratch_drive.h"

namespace {

using talmail::RecordParts;

// The rules of the kept run, one line at a time.
std::size_t kept_run(std::string_view stored) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = stored.find('\n', start);
    if (end == std::string_view::npos) return start;
    std::string_view line = stored.substr(start, end - start);
    if (!line.ends_with('\r')) return start;
    line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos || line.find("To:") == std::string_view::npos ||
        line.starts_with('A') || line.size() > dos::File::kLongestLine) {
      return start;
    }
    start = end + 1;
  }
}

void check_kept_runs(std::string_view bytes) {
  std::size_t kept = kept_run(bytes);
  for (talmail::bytes::LaneSet lanes : talmail::bytes::lane_sets_here())
    FUZZ_REQUIRE(talmail::stored_record_lines(bytes, lanes) == kept);
  FUZZ_REQUIRE(talmail::stored_record_lines(bytes) == kept);
}

// What one line, its length with its line end and its parts.
using Read = std::pair<std::size_t, RecordParts>;

// The lines of `bytes` as WrittenLinesOf<Lanes> reads them, from each
// line's start: a run goes on while it takes lines, and starts afresh
// behind each line it leaves.  `padded` is `bytes` with bytes that end no
// line behind it, so that its last lines too have the bytes stored behind
// them that the reader looks at.
template <typename Lanes>
std::vector<Read> written_lines(std::string_view bytes, std::string_view padded) {
  std::vector<Read> reads;
  std::size_t start = 0;
  while (start < bytes.size()) {
    talmail::WrittenLinesOf<Lanes> run(padded.substr(start), bytes.size() - start);
    for (;;) {
      RecordParts parts;
      std::size_t length = run.next(parts);
      reads.emplace_back(length, length != 0 ? parts : RecordParts{});
      if (length == 0) break;
    }
    start += run.position();
    std::size_t end = bytes.find('\n', start);
    start = end == std::string_view::npos ? bytes.size() : end + 1;
  }
  return reads;
}

void check_written_lines(std::string_view bytes) {
  std::string padded(bytes);
  padded.append(talmail::written::kStored, 'x');
  std::vector<Read> plain = written_lines<talmail::bytes::PlainLanes>(bytes, padded);
  for (const Read& read : plain) {
    if (read.first == 0) continue;
    std::string_view line(read.second.stamp.data(), read.first);
    line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
    FUZZ_REQUIRE(talmail::is_record_line(line));
    FUZZ_REQUIRE(read.second == talmail::record_parts(line));
    RecordParts alone;
    FUZZ_REQUIRE(talmail::written_record_parts(line, alone) && alone == read.second);
  }
  FUZZ_REQUIRE(written_lines<talmail::bytes::FixedLanes>(bytes, padded) == plain);
#if defined(__x86_64__)
  if (talmail::bytes::has_avx2()) {
    FUZZ_REQUIRE(written_lines<talmail::bytes::Avx2Lanes>(bytes, padded) == plain);
  }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_kept_runs(bytes);
  check_written_lines(bytes);
  return 0;
}
