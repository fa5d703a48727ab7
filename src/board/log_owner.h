// Who may run over a mail log: the user who owns the log and the files
// TALMAIL keeps beside it.  A run writes all of them and rewrites the log;
// one of another user (root's, started by hand) would leave them that
// user's, and every later run of the owner's, uuxqt's with it, would fail.
// So a run of anyone else, root included, is refused before it writes, and
// `talmailctl check` asks the same for the user that is to run it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/places.h"

namespace talmail {

// A file of the log's that another user owns.
struct ForeignFile {
  enum class Kind { kLog, kBeside, kDirectory };
  // kBeside: the lock file, the counted jobs or an unfinished rewrite's
  // copy; kDirectory: the log's directory, where the log is not made yet
  // and the run is root's, whose files would then be root's own.
  Kind kind = Kind::kLog;
  std::string path;  // as a DOS path
  uint32_t owner = 0;
};

// The files of the log at `place` (found) that a run of `user` would not
// own, the log first.  A file that is not there is nobody's yet; one that
// cannot be looked at is left to the step that opens it, which says why.
std::vector<ForeignFile> files_of_others(const LogPlace& place, uint32_t user);

// What the sysop does about `file` for a run of `user`: run as its owner,
// or, where root owns it (a run by hand made it), give it to `user`.
std::string owner_fix(const ForeignFile& file, uint32_t user);

}  // namespace talmail
