#include "spool/data_file.h"

#include "common/line_scan.h"
#include "common/run_state.h"
#include "common/text.h"
#include "diag/errlog.h"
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
  std::size_t start = from.find(open);
  if (start != std::string::npos) {
    std::size_t at = from.find('@', start + 1);
    std::size_t end = at == std::string::npos ? std::string::npos : from.find(close, at + 1);
    if (end != std::string::npos) {
      from = from.substr(start + 1, end - start - 1);
      return;
    }
  }
  std::size_t at = from.find('@');
  if (at == std::string::npos) return;
  std::size_t cut = from.find(open, at + 1);
  if (cut != std::string::npos) from.resize(cut);
}

}  // namespace

int get_sender(dos::File& testh, int64_t size, std::string& from) {
  from = "UNKNOWN-ERR";
  testh.rewind();
  std::string line;
  while (scan_line(testh, size, line)) {
    if (line.empty()) {
      if (sdb) {
        dos::print("End of header found !\n");
        write_errlog("GET_SENDER: End of header found.", ErrlogEntry::kTrace);
      }
      break;
    }
    if (contains(line, "From ")) set_sender(from, line);
    if (contains(line, "From:")) {
      set_sender(from, line);
      if (sdb) {
        dos::print("From:-Line found, exit search loop....\n");
        write_errlog("GET_SENDER: From:-line found, exit search loop.", ErrlogEntry::kTrace);
      }
      break;
    }
  }
  strip_around_address(from, '<', '>');
  strip_around_address(from, '(', ')');
  if (sdb) write_errlog_value("GET_SENDER: Mail is from: <", from, ">.", ErrlogEntry::kTrace);
  testh.rewind();
  return 1;
}

int64_t get_body_len(dos::File& handle) {
  int64_t flen = get_file_len(handle);
  bool found = false;
  std::string line;
  while (scan_line(handle, flen, line)) {
    if (line.empty()) {
      if (sdb) {
        dos::print("GET_BODY_LEN: end oh mailheader found....\n");
        write_errlog("GET_BODY_LEN: end of mailheader found", ErrlogEntry::kTrace);
      }
      found = true;
      break;
    }
  }
  int64_t size = found ? flen - handle.tell() : flen;
  handle.rewind();
  if (sdb)
    write_errlog_value("GET_BODY_LEN: Length: <", std::to_string(size), ">", ErrlogEntry::kTrace);
  return size;
}

DataFileReading read_data_file(const std::string& name, bool body_only) {
  return read_data_file(dos::File::open(name, "r"), body_only);
}

DataFileReading read_data_file(dos::File testh, bool body_only) {
  DataFileReading reading;
  if (!testh.is_open()) return reading;
  int64_t size = get_file_len(testh);
  get_sender(testh, size, reading.from);
  if (body_only) size = get_body_len(testh);
  reading.length = size;
  reading.readable = testh.read_error() == 0 && size >= 0;
  return reading;
}

}  // namespace talmail
