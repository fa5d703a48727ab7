// Readers over an open data file: the sender from the mail header, and the
// length of the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text_file.h"

namespace talmail {

constexpr std::size_t kSenderRoom = 499;

// Puts the sender into `from` ("UNKNOWN-ERR" when the header names none),
// reading below `size`.  Always 1; the stream is left at its start.
int get_sender(dos::File& testh, int64_t size, std::string& from);

// The number of bytes after the empty line that ends the header, or the whole
// length when there is none.  The stream is left at its start.
int64_t get_body_len(dos::File& handle);

// What the run logs of a mail's data file: its sender and its length (of the
// body alone when `body_only`).  Not `readable` when the file could not be
// opened or read to its end: the run then writes a FERR record.
struct DataFileReading {
  bool readable = false;
  std::string from;
  int64_t length = 0;
};
DataFileReading read_data_file(const std::string& name, bool body_only);
// The same of a file already opened (not readable when it is not open).
DataFileReading read_data_file(dos::File testh, bool body_only);

}  // namespace talmail
