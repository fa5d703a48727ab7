#include "spool/data_file.h"

#include "common/line_scan.h"
#include "common/text.h"
#include "platform/console.h"

namespace talmail {
namespace {

// Where the sender starts in a "From " or "From:" line, wherever it stands.
constexpr std::size_t kSenderOffset = 5;

void set_sender(std::string& from, std::string_view line) {
  from.assign(from_offset(line, kSenderOffset));
  cut_to_room(from, kSenderRoom);
}

// "name <addr@host>" gives what stands between the brackets; "addr@host <x>"
// loses what follows the address.  Used for "<>" and for "()".
void strip_around_address(std::string& from, char open, char close) {
  // In "Joe <joe@host>" the bracket is at 4, the @ at 8 and the close at 13, so the 8 characters
  // from 5 on remain. A bracket pair without an @ inside is no address and falls through to the
  // cut below.
  std::size_t start = from.find(open);
  if (start != std::string::npos) {
    std::size_t at = from.find('@', start + 1);
    std::size_t end = at == std::string::npos ? std::string::npos : from.find(close, at + 1);
    if (end != std::string::npos) {
      from = from.substr(start + 1, end - start - 1);
      return;
    }
  }
  // "joe@host (Joe)" ends up here and is cut at 9, which keeps the blank before the bracket. Text
  // without an @ stays whole, as "UNKNOWN-ERR" does.
  std::size_t at = from.find('@');
  if (at == std::string::npos) return;
  std::size_t cut = from.find(open, at + 1);
  if (cut != std::string::npos) from.resize(cut);
}

// The search for the sender from where `testh` stands; the stream is left
// behind the line it stopped at.
SenderStop find_sender(dos::File& testh, int64_t size, std::string& from) {
  from = "UNKNOWN-ERR";
  SenderStop stop = SenderStop::kLimit;
  std::string_view line;
  bool stored_as_written = false;
  while (scan_line(testh, size, line, stored_as_written)) {
    if (line.empty()) {
      stop = SenderStop::kEmptyLine;
      break;
    }
    if (contains(line, "From ")) set_sender(from, line);
    if (contains(line, "From:")) {
      set_sender(from, line);
      stop = SenderStop::kFromLine;
      break;
    }
  }
  strip_around_address(from, '<', '>');
  strip_around_address(from, '(', ')');
  return stop;
}

// The body's length of a file of `flen` bytes whose header lines up to where
// `handle` stands are not empty.
BodyLength body_behind(dos::File& handle, int64_t flen) {
  BodyLength body;
  std::string_view line;
  bool stored_as_written = false;
  while (scan_line(handle, flen, line, stored_as_written)) {
    if (line.empty()) {
      body.header_ended = true;
      break;
    }
  }
  body.length = body.header_ended ? flen - handle.tell() : flen;
  return body;
}

}  // namespace

SenderStop get_sender(dos::File& testh, int64_t size, std::string& from) {
  testh.rewind();
  SenderStop stop = find_sender(testh, size, from);
  testh.rewind();
  return stop;
}

BodyLength get_body_len(dos::File& handle) {
  int64_t flen = get_file_len(handle);
  BodyLength body = body_behind(handle, flen);
  handle.rewind();
  return body;
}

DataFileReading read_data_file(const std::string& name, bool body_only) {
  return read_data_file(dos::File::open(name, "r"), body_only);
}

DataFileReading read_data_file(dos::File testh, bool body_only) {
  DataFileReading reading;
  if (!testh.is_open()) {
    reading.error = testh.open_status();
    return reading;
  }
  reading.opened = true;
  int64_t size = get_file_len(testh);
  reading.sender_stop = find_sender(testh, size, reading.from);
  // The header is read once: the sender's search stopped on a line of it,
  // and none before that line ended it.
  if (body_only) {
    reading.body = reading.sender_stop == SenderStop::kEmptyLine
                       ? BodyLength{size - testh.tell(), true}
                       : body_behind(testh, size);
    size = reading.body->length;
  }
  reading.length = size;
  reading.readable = testh.read_error() == 0 && size >= 0;
  if (!reading.readable) {
    reading.error = dos::Status(testh.read_error() != 0 ? testh.read_error() : EIO, "reading", "");
  }
  return reading;
}

}  // namespace talmail
