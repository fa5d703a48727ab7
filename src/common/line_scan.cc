#include "common/line_scan.h"

namespace talmail {

int64_t get_file_len(dos::File& handle) {
  int64_t length = handle.seek_end();
  handle.rewind();
  return length;
}

bool scan_line(dos::File& file, int64_t limit, std::string& line) {
  if (file.tell() >= limit) return false;
  return file.read_line(line);
}

}  // namespace talmail
