// Every text file but the configuration file is read by one kind of loop:
// its length is taken when it is opened, and lines are read while the
// position is below that length.  A read that yields nothing (a Ctrl-Z mark
// before the physical end, a read error) ends the scan as well, so no loop can
// run forever on any input.
#pragma once

#include <cstdint>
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

}  // namespace talmail
