#include "common/line_scan.h"

#include <cstring>

namespace talmail {

int64_t get_file_len(dos::File& handle) {
  // The same as moving to the end and back, without losing what was read.
  int64_t length = handle.length();
  handle.rewind();
  return length;
}

bool scan_line(dos::File& file, int64_t limit, std::string& line) {
  if (file.tell() >= limit) return false;
  return file.read_line(line);
}

bool scan_line(dos::File& file, int64_t limit, std::string_view& line, bool& stored_as_written) {
  if (file.tell() >= limit) return false;
  return file.read_line(line, stored_as_written);
}

bool may_become_stored_line(std::string_view rest) {
  if (rest.empty()) return true;
  const void* cr = std::memchr(rest.data(), '\r', rest.size());
  bool plain = !cr || static_cast<const char*>(cr) == &rest.back();
  return plain && rest.size() < dos::File::kLongestLine;
}

}  // namespace talmail
