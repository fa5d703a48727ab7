// Where the node's cron starts uuxqt with no count before it, delivering
// the waiting jobs uncounted: the jobs of /etc/crontab and of the files of
// /etc/cron.d, followed into the scripts that they start (by path, through
// run-parts, or as the command of "sh -c" or "su -c"), and into the
// scripts those start, a few levels deep.  A uuxqt on the same line as a
// talmail before it, joined by "&&" or "then", runs only after a count that
// went well; so does all that a command started that way starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace talmail::ctl {

inline constexpr const char* kSystemCrontab = "/etc/crontab";
inline constexpr const char* kCronDirectory = "/etc/cron.d";

// A line of a cron table or of a script, as the node names the file.
struct CronPlace {
  std::string file;
  int64_t line = 0;
  // "/etc/cron.d/uucp line 5".
  std::string text() const;
};

struct UuxqtStart {
  CronPlace place;   // the line that starts uuxqt
  std::string line;  // its text, blanks around it dropped
  // The cron job whose command leads there; `place` itself for a job that
  // starts uuxqt in its own command.
  CronPlace job;
  bool in_cron_table() const { return job.file == place.file && job.line == place.line; }
};

// A cron table or a script that is there and could not be read.
struct UnreadFile {
  std::string file;  // as the node names it
  dos::Status status;
  CronPlace started_by;  // none for a cron table
};

struct CronLook {
  std::vector<UuxqtStart> uuxqt;
  std::vector<UnreadFile> unread;
  int64_t tables = 0;   // cron tables read
  int64_t scripts = 0;  // scripts that they start, read
};

CronLook look_at_cron();

}  // namespace talmail::ctl
