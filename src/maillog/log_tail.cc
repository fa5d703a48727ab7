#include "maillog/log_tail.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "maillog/log_line.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

// Pieces start at multiples of their size: the lines found in one piece are
// read from the bytes the stream already holds, not read again.
constexpr int64_t kPiece = 64 * 1024;

// The stored bytes of `log` from `from` on, `count` of them (at most
// kPiece), as the stream holds them; none when they could not be read.
std::optional<std::string_view> stored_piece(dos::File& log, int64_t from, int64_t count) {
  if (!log.seek(from)) return std::nullopt;
  auto wanted = static_cast<std::size_t>(count);
  while (log.stored_ahead().size() < wanted) {
    if (!log.read_ahead()) return std::nullopt;
  }
  return log.stored_ahead().substr(0, wanted);
}

// Where the line begins that ends in front of `stop`: just behind the last
// LF in front of it, 0 without one; none when the log could not be read.
std::optional<int64_t> line_start(dos::File& log, int64_t stop) {
  while (stop > 0) {
    int64_t from = (stop - 1) / kPiece * kPiece;
    std::optional<std::string_view> piece = stored_piece(log, from, stop - from);
    if (!piece) return std::nullopt;
    std::size_t newline = piece->rfind('\n');
    if (newline != std::string_view::npos) return from + static_cast<int64_t>(newline) + 1;
    stop = from;
  }
  return 0;
}

enum class Verdict { kUncounted, kCounted, kReadOn };

// What a line tells, the lines read from the last one backwards; `cut_short`:
// it is the log's last line, and has no line end.
Verdict verdict_of(std::string_view line, bool cut_short) {
  if (is_record_line(line)) return Verdict::kUncounted;
  bool block_line = is_amount_line(line) || is_total_line(line);
  if (block_line && cut_short) return Verdict::kUncounted;
  return is_amount_line(line) ? Verdict::kCounted : Verdict::kReadOn;
}

dos::Status unreadable(const dos::File& log, std::string_view path) {
  return dos::Status(log.read_error() != 0 ? log.read_error() : EIO, "reading the end of", path);
}

}  // namespace

dos::StatusOr<bool> has_uncounted_records(std::string_view path) {
  // Ctrl-Z is an ordinary byte, as it is to the rewrite.
  dos::File log = dos::File::open(path, "r", dos::CtrlZ::kOrdinary);
  if (!log.is_open()) {
    if (log.open_status().error() == ENOENT) return false;
    return log.open_status();
  }
  std::optional<bool> ended = log.ends_with_line_end();
  if (!ended) return unreadable(log, path);
  int64_t length = log.length();
  if (length <= 0) return false;
  // The last line ends in front of its LF, or at the end of a log cut short.
  int64_t stop = *ended ? length - 1 : length;
  bool cut_short = !*ended;
  for (;;) {
    std::optional<int64_t> start = line_start(log, stop);
    if (!start || !log.seek(*start)) return unreadable(log, path);
    std::string_view line;
    bool stored_as_written = false;
    // A last line of CRs alone yields nothing: it is an empty one.
    if (!log.read_line(line, stored_as_written) && log.read_error() != 0) {
      return unreadable(log, path);
    }
    Verdict verdict = verdict_of(line, cut_short);
    if (verdict != Verdict::kReadOn) return verdict == Verdict::kUncounted;
    if (*start == 0) return false;
    stop = *start - 1;
    cut_short = false;
  }
}

}  // namespace talmail
