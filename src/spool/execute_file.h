// The reader of UUCP execute files: is the job a mail, for whom, and which
// data file carries it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace talmail {

constexpr std::size_t kRecipientRoom = 499;
// Room of the data-file fragment with its ".D"; a longer one is refused.
constexpr std::size_t kDatfileRoom = 19;

enum class ExecuteKind { kMail, kNews, kOther, kUnreadable };

// kMail when the execute file has an F line and a "C rmail" line; `touser`
// then holds the recipient (the local user, or the whole address when it is
// not local) and `datfile` the data-file name fragment followed by ".D".
// kNews for any other job with a "C rnews" line.  Says nothing: for readers
// that only look.
ExecuteKind read_execute_file(std::string_view filename, std::string& touser, std::string& datfile);
// The same for the run: 1 for a mail job; a file that could not be opened or
// read is reported, and its `touser` is "FILEERROR!".
int mailtype(std::string_view filename, std::string& touser, std::string& datfile);

}  // namespace talmail
