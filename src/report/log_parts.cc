#include "report/log_parts.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <latch>
#include <new>
#include <string_view>
#include <system_error>

#include "common/line_scan.h"
#include "platform/processors.h"

namespace talmail::report {
namespace {

// A part is read from its start to its end: reads of this size take fewer
// system calls, and what one read brings still fits the processor's own
// cache.
constexpr std::size_t kReadBlock = 128 * 1024;
constexpr std::string_view kCounting = "counting the lines of";

// The lines of `run`, record lines as TALMAIL writes them with their
// line ends, to `lines`.
void hand_on_run(const PartLines& lines, std::size_t part, std::string_view run) {
  while (!run.empty()) {
    std::size_t end = run.find('\n');
    std::string_view line = run.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.take(part, line);
    run.remove_prefix(end == std::string_view::npos ? run.size() : end + 1);
  }
}

// The lines that begin in [start, end), counted into `tally` and handed on
// to `lines` when given, while they are still in the processor's cache:
// 0, or the error number of what failed (ENOMEM when memory ran out).
int count_lines_of_part(dos::File& file, std::size_t part, int64_t start, int64_t end,
                        LogTally& tally, const PartLines* lines) {
  file.read_in_blocks_of(kReadBlock);
  if (start > 0) {
    std::string_view line;
    bool stored_as_written = false;
    if (!file.seek(start - 1)) return EIO;
    file.read_line(line, stored_as_written);
    file.skip_rest_of_line();
  }
  scan_line_runs(
      file, end,
      [&tally, lines, part](std::string_view stored, std::size_t room) {
        std::size_t taken = tally.take_written(stored, room);
        if (lines && taken > 0) hand_on_run(*lines, part, stored.substr(0, taken));
        return taken;
      },
      [&tally, lines, part](std::string_view line, bool, int64_t) {
        tally.take(line);
        if (lines) lines->take(part, line);
        return false;
      });
  if (file.read_error() != 0) return file.read_error();
  // An inflated stream's length is known once it has ended.
  return file.tell() < std::min(end, file.length()) ? EIO : 0;
}

int count_part(dos::File& file, std::size_t part, int64_t start, int64_t end, LogTally& tally,
               const PartLines* lines) {
  try {
    return count_lines_of_part(file, part, start, end, tally, lines);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

dos::Status counted_status(int error) {
  return error == 0 ? dos::Status() : dos::Status(error, kCounting, "");
}

// The whole log in one pass: of the `parts` parts that `lines` is told
// of, the first takes every line, and what any of them took goes.
dos::Status count_in_one_pass(dos::File& log, int64_t length, std::size_t parts, LogTally& tally,
                              const PartLines* lines) {
  tally = tally.fresh();
  if (lines) lines->begin(0, parts);
  return count_on(log, length, tally, lines);
}

// Each part is counted by a thread that writes its stream and tally line
// by line: kept a cache line apart, no thread slows another down.
struct alignas(64) Part {
  dos::File reader;
  LogTally tally;
  int64_t start = 0;
  int64_t end = 0;
  // 0, or the error number of what failed in it or in a part it gathered.
  std::shared_future<int> done;
};

// The parts of one count, and what their threads share.
struct Counting {
  Counting() = default;
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;
  // Every thread that was started ends before the parts go, also when
  // starting the others failed.
  ~Counting() {
    open_gate();
    for (Part& part : parts) {
      if (part.done.valid() &&
          part.done.wait_for(std::chrono::seconds(0)) != std::future_status::deferred) {
        part.done.wait();
      }
    }
  }
  void open_gate() {
    if (gate_open) return;
    gate_open = true;
    gate.count_down();
  }

  std::vector<Part> parts;
  const PartLines* lines = nullptr;
  // The parts' threads begin to count once all of them are started: a
  // thread that counts while the next one is being started holds that
  // start up, by milliseconds.
  std::latch gate{1};
  bool gate_open = false;
};

// Part `k` counts its lines, then appends the tallies of the parts behind
// it in a tree: the even parts take the next one, every fourth part the
// next but one (which took the one behind it), and so on.  The appends run
// while slower parts still count, and part 0 ends with the whole log.
int gather_counted(Counting& counting, std::size_t k) {
  std::vector<Part>& parts = counting.parts;
  Part& part = parts[k];
  if (k > 0) counting.gate.wait();
  int error = count_part(part.reader, k, part.start, part.end, part.tally, counting.lines);
  for (std::size_t step = 1; k % (2 * step) == 0 && k + step < parts.size(); step *= 2) {
    Part& behind = parts[k + step];
    int failed = behind.done.get();
    if (error == 0) error = failed;
    if (error == 0) part.tally.append(behind.tally);
    behind.tally = part.tally.fresh();
  }
  return error;
}

int count_and_gather(Counting& counting, std::size_t k) {
  try {
    return gather_counted(counting, k);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

// A part on a thread of its own; where no thread can be started, on the
// one that gathers it.
std::shared_future<int> start_part(Counting& counting, std::size_t k) {
  auto count = [&counting, k] { return count_and_gather(counting, k); };
  try {
    return std::async(std::launch::async, count).share();
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, count).share();
  }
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

namespace {

// What counting in parts came to.
enum class PartsCounted { kCounted, kFailed, kOnePassNeeded };

PartsCounted count_at_once(dos::File& log, int64_t length, const std::vector<int64_t>& starts,
                           LogTally& tally, const PartLines* lines, dos::Status& failure) {
  Counting counting;
  counting.lines = lines;
  std::vector<Part>& parts = counting.parts;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    int64_t end = k + 1 < starts.size() ? starts[k + 1] : length;
    parts.push_back({log.another_reader(), tally.fresh(), starts[k], end, {}});
    if (!parts.back().reader.is_open()) return PartsCounted::kOnePassNeeded;
  }
  if (lines) lines->begin(0, parts.size());
  // Behind-first, so that a part's future is there before a part in front
  // of it waits for it.
  for (std::size_t k = parts.size(); k-- > 1;)
    parts[k].done = start_part(counting, k);
  counting.open_gate();
  int error = count_and_gather(counting, 0);
  if (error == ENOMEM) return PartsCounted::kOnePassNeeded;
  if (error != 0) {
    failure = counted_status(error);
    return PartsCounted::kFailed;
  }
  if (!parts[0].tally.sums_in_any_order()) return PartsCounted::kOnePassNeeded;
  tally = std::move(parts[0].tally);
  return PartsCounted::kCounted;
}

}  // namespace

dos::Status count_on(dos::File& log, int64_t length, LogTally& tally, const PartLines* lines) {
  if (!log.seek(0)) return dos::Status(EIO, kCounting, "");
  return counted_status(count_part(log, 0, 0, length, tally, lines));
}

void count_each_at_once(std::size_t count, const std::function<void(std::size_t)>& count_one) {
  std::vector<std::future<void>> started;
  for (std::size_t k = 1; k < count; ++k) {
    try {
      started.push_back(std::async(std::launch::async, count_one, k));
    } catch (const std::system_error&) {
      started.push_back(std::async(std::launch::deferred, count_one, k));
    }
  }
  if (count > 0) count_one(0);
  for (std::future<void>& one : started)
    one.get();
}

// A part's tables grow by many small blocks, and by a few of some hundred
// KiB (the slots of a table of thousands of names): the heaps grow by more
// at a time, keep the larger blocks too, and keep what the parts free
// rather than give it back while the others still count (the peak grows by
// what the parts free early: a few MiB).
std::optional<HeapTuning> heaps_for_counting() {
  if (dos::processors_available() <= 1) return std::nullopt;
  return HeapTuning{1 << 20, 4 << 20, 32 << 20};
}

dos::Status count_in_parts(dos::File& log, int64_t length, const std::vector<int64_t>& starts,
                           LogTally& tally, const PartLines* lines) {
  if (starts.size() <= 1) return count_in_one_pass(log, length, 1, tally, lines);
  PartsCounted counted = PartsCounted::kOnePassNeeded;
  dos::Status failure;
  // Memory that runs out for the parts at once (their threads, streams and
  // tables) may still do for one pass, once they are gone.
  try {
    counted = count_at_once(log, length, starts, tally, lines, failure);
  } catch (const std::bad_alloc&) {
  }
  if (counted == PartsCounted::kOnePassNeeded) {
    return count_in_one_pass(log, length, starts.size(), tally, lines);
  }
  return failure;
}

}  // namespace talmail::report
