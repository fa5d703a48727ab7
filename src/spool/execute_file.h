// The reader of UUCP execute files: is the job a mail, for whom, and which
// data file carries it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stamp.h"
#include "platform/text_file.h"

namespace talmail {

constexpr std::size_t kRecipientRoom = 499;
// Room of the data-file fragment with its ".D"; a longer one is refused.
constexpr std::size_t kDatfileRoom = 19;

enum class ExecuteKind { kMail, kNews, kOther, kUnreadable };

// A bang address host!user that the reader took apart: what enhanced
// logging shows of it.
struct BangAddress {
  std::string address;  // from the bang on
  std::string host;
  std::string user;
};

struct ExecuteFileReading {
  // kMail when the execute file has an F line and a "C rmail" line; kNews
  // for any other job with a "C rnews" line.
  ExecuteKind kind = ExecuteKind::kOther;
  dos::Status error;  // why a kUnreadable file could not be opened or read
  // The recipient: the local user, or the whole address when it is not local.
  std::string touser;
  // Every recipient, each as `touser` is made: in the board's layout the one
  // C line's; in a Unix UUCP's, each argument of the rmail command, as a
  // mailer that batches one mail for several recipients queues it.
  std::vector<std::string> recipients;
  // The data-file name fragment followed by ".D", as the F line gives it;
  // in a layout whose F line names the data file itself, that name.
  std::string datfile;
  std::vector<BangAddress> bang_addresses;  // in the order of their lines, the first eight
  // The stamp of the very file read, in a layout whose runs remember the
  // jobs they counted; none otherwise.
  std::optional<dos::FileStamp> stamp;
};

// How an F line names the job's data file.
enum class DataFileNaming {
  // The board's: any line that holds "F " is an F line, and its fragment
  // runs from the first decimal digit on, with ".D" appended.
  kFragment,
  // A Unix UUCP's: a line that begins with "F " gives the data file's exact
  // name as its first word; a second word is the name the file travelled
  // under, of no use here.  Its C line's command takes several recipients.
  kFirstField,
};

// Reads `filename` in the current directory.  `local_names` are the node
// name, a blank and the alias list, searched as one text.  Says nothing.
ExecuteFileReading read_execute_file(std::string_view filename, std::string_view local_names);
// The same from a file already opened (kUnreadable when it is not open, the
// failure of its open being the reason).
ExecuteFileReading read_execute_file(dos::File file, std::string_view local_names,
                                     DataFileNaming naming);

}  // namespace talmail
