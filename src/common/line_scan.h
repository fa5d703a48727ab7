// Every text file but the configuration file is read by one kind of loop:
// its length is taken when it is opened, and lines are read while the
// position is below that length.  A read that yields nothing (a Ctrl-Z mark
// before the physical end, a read error) ends the scan as well, so no loop can
// run forever on any input.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace talmail {

// The file's length in bytes as stored; the stream is left at its start.
int64_t get_file_len(dos::File& handle);

// Reads the next line of a scan that ends at `limit`; false when it is over.
bool scan_line(dos::File& file, int64_t limit, std::string& line);
// The same, the line as a view (see dos::File::read_line).
bool scan_line(dos::File& file, int64_t limit, std::string_view& line, bool& stored_as_written);

// Whether `rest`, bytes ahead that hold no line end, may yet become a line
// that the stored bytes give as the line reader gives it: no CR but a last
// one that a LF may follow, and room left below a longest line.
bool may_become_stored_line(std::string_view rest);

// The lines of a scan that ends at `limit`, as scan_stored_lines() below
// gives them, for a reader that reads runs of lines where they are stored.
//
// `quick(stored, room)`, the bytes stored from a line's start on, of which
// the first `room` stand in front of `limit`, may take the lines from there
// on that start among those `room` bytes, as many as it can, when their
// ends are among the stored bytes; it returns their length with their line
// ends.  0 leaves the line to `take`.
template <typename Quick, typename Take>
bool scan_line_runs(dos::File& file, int64_t limit, Quick&& quick, Take&& take) {
  for (;;) {
    int64_t base = file.tell();
    if (base < 0 || base >= limit) return false;
    std::string_view ahead = file.stored_ahead();
    std::size_t taken = 0;
    bool stop = false;
    while (!stop && taken < ahead.size() && base + static_cast<int64_t>(taken) < limit) {
      auto room = static_cast<std::size_t>(limit - base) - taken;
      if (std::size_t length = quick(ahead.substr(taken), room)) {
        taken += length;
        continue;
      }
      const void* found = std::memchr(ahead.data() + taken, '\n', ahead.size() - taken);
      if (!found) break;
      std::size_t newline =
          static_cast<std::size_t>(static_cast<const char*>(found) - ahead.data());
      std::string_view line = ahead.substr(taken, newline - taken);
      bool crlf = line.ends_with('\r');
      if (crlf) line.remove_suffix(1);
      if (line.size() > dos::File::kLongestLine || std::memchr(line.data(), '\r', line.size())) {
        break;
      }
      int64_t start = base + static_cast<int64_t>(taken);
      taken = newline + 1;
      stop = take(line, crlf, start);
    }
    file.consume(taken);
    if (stop) return true;
    if (file.tell() >= limit) return false;
    std::string_view rest = file.stored_ahead();
    bool whole = rest.find('\n') != std::string_view::npos;
    if (!whole && may_become_stored_line(rest) && file.read_ahead()) continue;
    int64_t start = file.tell();
    std::string_view line;
    bool stored_as_written = false;
    if (!file.read_line(line, stored_as_written)) return false;
    stop = take(line, stored_as_written, start);
    file.skip_rest_of_line();
    if (stop) return true;
  }
}

// The lines of a scan that ends at `limit`, exactly as scan_line reads them,
// handed one by one to `take(line, stored_as_written, start)`, `start` being
// the line's offset; a view that holds until `take` returns.  Once `take`
// returns true the scan stops just behind that line, and so does this call,
// returning true.  Lines of plain text that end in LF or CR LF are taken
// where the stream stores them, one search for the line end each: a large
// file is not copied line by line.  A line with another CR (which the line
// reader drops), one longer than the line reader holds (which it cuts) and
// a last line without a line end go through the line reader.  For streams
// in which Ctrl-Z is an ordinary byte.
template <typename Take>
bool scan_stored_lines(dos::File& file, int64_t limit, Take&& take) {
  return scan_line_runs(
      file, limit, [](std::string_view, std::size_t) { return std::size_t{0}; }, take);
}

}  // namespace talmail
