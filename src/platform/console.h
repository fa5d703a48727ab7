// The console, the environment and the clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace dos {

// Every text that TALMAIL prints here or writes to its error log is its fixed
// output: sysops, their scripts and the troubleshooting table go by the
// exact words, misspellings included ("Coud not", "Cound not", "end oh",
// "Now new email").  Do not correct them.
void print(std::string_view text);
// `text` on the standard output, flushed: the failure when it could not be
// written whole.  For output that is the command's result, not its talk.
Status write_standard_output(std::string_view text);

// Where the console's standard output goes, for text from remote sites: a
// pipe or a file takes bytes as they are; a terminal shows bytes from 128 up
// as characters, in UTF-8 or not.
enum class Terminal { kNone, kUtf8, kOther };
Terminal terminal();
// How many columns the terminal on the standard output has; none when it
// is no terminal or does not say.
std::optional<int> terminal_columns();
void clrscr();
// "<prefix>: <system text for the error>" on the error output.
void perror(std::string_view prefix, int error);

std::optional<std::string> getenv(const char* name);

// The local time as "05-Mar-1996 09:07", with English month names.
std::string local_date_stamp();
// The same for a time in seconds since 1970, such as a file's modification.
std::string local_date_stamp(int64_t seconds);

// The system's text for an errno value.
std::string error_text(int error);
// The same for a line that says why a file could not be used, where the
// streams' EINVAL (they take plain files only) would say too little: a FIFO
// or a device in the file's place is "not a plain file".
std::string file_error_text(int error);

}  // namespace dos
