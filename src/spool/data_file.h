// Readers over an open data file: the sender from the mail header, and the
// length of the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/text_file.h"

namespace talmail {

constexpr std::size_t kSenderRoom = 499;

// Where the search for the sender stopped: what enhanced logging tells.
enum class SenderStop {
  kLimit,      // the reading reached `size`, or a Ctrl-Z, first
  kEmptyLine,  // the end of the header
  kFromLine,   // a "From:" line, which names the sender for good
};

// Puts the sender into `from` ("UNKNOWN-ERR" when the header names none),
// reading below `size`, and returns where the search stopped.  The stream
// is left at its start.
SenderStop get_sender(dos::File& testh, int64_t size, std::string& from);

struct BodyLength {
  // The number of bytes after the empty line that ends the header, or the
  // whole length when there is none.
  int64_t length = 0;
  bool header_ended = false;  // an empty line was found
};
// The stream is left at its start.
BodyLength get_body_len(dos::File& handle);

// What the run logs of a mail's data file: its sender and its length (of the
// body alone when `body_only`), and where its readers stopped, for the run's
// traces.  Not `readable` when the file could not be opened or read to its
// end: the run then writes a FERR record.
struct DataFileReading {
  bool opened = false;
  bool readable = false;
  dos::Status error;  // why it could not be opened or read to its end
  std::string from;
  SenderStop sender_stop = SenderStop::kLimit;
  // Of the body alone: none when the whole file is measured.
  std::optional<BodyLength> body;
  int64_t length = 0;
};
DataFileReading read_data_file(const std::string& name, bool body_only);
// The same of a file already opened (not readable when it is not open, the
// failure of its open being the reason).
DataFileReading read_data_file(dos::File testh, bool body_only);

}  // namespace talmail
