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

}  // namespace talmail
