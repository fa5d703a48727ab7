// The mail log counted in parts at once, each on a thread and a stream of
// its own.  A part holds the lines that begin from its start on, up to the
// start of the next; the line that holds the byte in front of its start
// belongs to the part in front.  The parts' tallies are appended in the
// order of their lines, so that the counts are those of one pass.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text_file.h"
#include "report/log_tally.h"

namespace talmail::report {

// Where the parts of a log of `length` bytes begin: 0 first, then in steps
// of `part_bytes` or more, at most `max_parts` parts.
std::vector<int64_t> part_starts(int64_t length, int64_t part_bytes, int64_t max_parts);

// What else sees the lines that a count reads, without their line ends:
// `begin(from, to)` before the parts [from, to) are read, the first time
// for every part there is, and again when they are read once more from
// their start (in one pass, as part `from`): what they took goes.  Then
// each part's lines in the order of the file, `take(part, line)` on the
// part's thread.
struct PartLines {
  std::function<void(std::size_t from, std::size_t to)> begin;
  std::function<void(std::size_t part, std::string_view line)> take;
};

// Counts the lines of `log`, at its start, up to `length` into `tally`,
// which has taken no line yet, in parts that begin at `starts` (0 first,
// ascending), each line handed on to `lines` as well when given.  The log
// is counted again in one pass when another stream of it cannot be opened,
// when memory runs out for the parts at once, or when the parts' sums do
// not add up the same in any order.  The failure when the log could not be
// read that far (ENOMEM: not even one pass had the memory it needs).
dos::Status count_in_parts(dos::File& log, int64_t length, const std::vector<int64_t>& starts,
                           LogTally& tally, const PartLines* lines = nullptr);

// Counts the lines of `log`, from its start up to `length`, in one pass
// into `tally`, behind the lines it has taken, each line handed on to
// `lines` as well when given, as part 0, behind what it has taken.  The
// failure when the log could not be read that far.
dos::Status count_on(dos::File& log, int64_t length, LogTally& tally,
                     const PartLines* lines = nullptr);

// Runs `count_one(k)` for every k below `count` at once, each on a thread
// of its own (the calling one for the first, and where no other can be
// started): the groups of files of a chain of logs, a tally each.
void count_each_at_once(std::size_t count, const std::function<void(std::size_t)>& count_one);

// How the parts want the C library's heaps to serve their threads (see
// dos::tune_heaps_for_threads); none on a single processor, where a log is
// counted in one pass and the heaps stay as the C library sets them.  The
// setting is the whole process's: talmailctl's main makes it, first.
struct HeapTuning {
  int64_t step = 0;
  int64_t largest = 0;
  int64_t kept = 0;
};
std::optional<HeapTuning> heaps_for_counting();

}  // namespace talmail::report
