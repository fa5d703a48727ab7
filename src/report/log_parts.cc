#include "report/log_parts.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <string_view>
#include <system_error>

#include "common/line_scan.h"

namespace talmail::report {
namespace {

// The lines that begin in [start, end), counted into `tally`: 0, or the
// errno of what failed.
int count_part(dos::File& file, int64_t start, int64_t end, LogTally& tally) {
  if (start > 0) {
    std::string_view line;
    bool stored_as_written = false;
    if (!file.seek(start - 1)) return EIO;
    file.read_line(line, stored_as_written);
    file.skip_rest_of_line();
  }
  scan_stored_lines(file, end, [&tally](std::string_view line, bool, int64_t) {
    tally.take(line);
    return false;
  });
  if (file.read_error() != 0) return file.read_error();
  return file.tell() < end ? EIO : 0;
}

// A part on a thread of its own; where no thread can be started, on the
// one that waits for it.
std::future<int> start_part(dos::File& file, int64_t start, int64_t end, LogTally& tally) {
  auto count = [&file, start, end, &tally] { return count_part(file, start, end, tally); };
  try {
    return std::async(std::launch::async, count);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, count);
  }
}

bool count_in_one_pass(dos::File& log, int64_t length, LogTally& tally) {
  tally = LogTally(tally.range());
  if (!log.seek(0)) {
    errno = EIO;
    return false;
  }
  int error = count_part(log, 0, length, tally);
  errno = error;
  return error == 0;
}

}  // namespace

std::vector<int64_t> part_starts(int64_t length, int64_t part_bytes, int64_t max_parts) {
  int64_t parts = std::clamp<int64_t>(length / std::max<int64_t>(part_bytes, 1), 1,
                                      std::max<int64_t>(max_parts, 1));
  std::vector<int64_t> starts;
  for (int64_t k = 0; k < parts; ++k)
    starts.push_back(length / parts * k);
  return starts;
}

bool count_in_parts(dos::File& log, int64_t length, const std::vector<int64_t>& starts,
                    LogTally& tally) {
  if (starts.size() <= 1) return count_in_one_pass(log, length, tally);
  // Each thread writes its own stream and tally line by line: kept a cache
  // line apart, no thread slows another down.
  struct alignas(64) Part {
    dos::File reader;
    LogTally tally;
  };
  std::vector<Part> parts;
  for (std::size_t k = 1; k < starts.size(); ++k) {
    parts.push_back({log.another_reader(), LogTally(tally.range())});
    if (!parts.back().reader.is_open()) return count_in_one_pass(log, length, tally);
  }
  auto end_of = [&](std::size_t k) { return k + 1 < starts.size() ? starts[k + 1] : length; };
  std::vector<std::future<int>> running;
  for (std::size_t k = 1; k < starts.size(); ++k) {
    Part& part = parts[k - 1];
    running.push_back(start_part(part.reader, starts[k], end_of(k), part.tally));
  }
  int error = count_part(log, 0, end_of(0), tally);
  for (std::future<int>& part : running) {
    int failed = part.get();
    if (error == 0) error = failed;
  }
  if (error != 0) {
    errno = error;
    return false;
  }
  bool exact = tally.sums_in_any_order() &&
               std::all_of(parts.begin(), parts.end(),
                           [](const Part& part) { return part.tally.sums_in_any_order(); });
  if (!exact) return count_in_one_pass(log, length, tally);
  for (const Part& part : parts)
    tally.append(part.tally);
  return true;
}

}  // namespace talmail::report
