// What the next run will find in the spool: every site of the site list and
// every job in its directory, in the order in which the run takes them, as
// the run's own scan finds them with work lists that only look.  Nothing is
// written and nothing is said: no work list, no record, no lock, no
// error-log entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"
#include "spool/counted_jobs.h"
#include "spool/execute_file.h"
#include "spool/layout_setting.h"

namespace talmail {

struct MailJob {
  std::string execute_file;
  ExecuteKind kind = ExecuteKind::kOther;
  dos::Status error;   // why an unreadable execute file could not be read
  std::string touser;  // the recipient as the run logs it
  // Every recipient, a record each; in the board's layout `touser` alone.
  std::vector<std::string> recipients;
  // Of the data file's name, in capitals, with ".D"; in a layout of exact
  // names, the name the F line gives.
  std::string fragment;
  // The data file the run takes; empty when none matches: the job waits for
  // it and gets no record yet.
  std::string data_file;
  bool data_readable = false;  // false with a data file: a FERR record, or a mail left waiting
  // Whether a data file that cannot be read gives a FERR record (the board's
  // layout) or leaves the mail waiting (a Unix UUCP's, whose runs remember
  // the jobs they counted).
  bool ferr_when_unreadable = true;
  dos::Status data_error;  // why the data file could not be read
  std::string from;
  int64_t length = 0;
};

struct SiteView {
  std::string site;  // as the site list gives it
  int64_t line = 0;  // its line in the site list, from 1
  enum class State {
    kScanned,
    kNotEntered,          // the site directory could not be entered
    kWorkListUnreadable,  // a work list left over could not be read: the run counts nothing
    kWorkListNotOpened,   // "x.ok" is no plain file: the run counts nothing
    kCountedUnknown,      // which jobs earlier runs counted cannot be told: the run counts nothing
    kAbsent,              // no directory yet, where that is no fault
  };
  State state = State::kScanned;
  dos::Status error;            // the failure of that state
  dos::Status counted_failure;  // of kCountedUnknown
  std::string directory;        // the site directory's host path, once entered
  // The site directory holds jobs as the other layout keeps them, which the
  // run does not see.
  bool other_layout = false;
  // The first directory search that failed: jobs may be missing.
  dos::Status search_error;
  // Execute files that the run cannot add to its work list (the list cannot
  // be written), and those it adds behind a Ctrl-Z in a list left over,
  // where its reading ends: none of them is counted.
  std::vector<std::string> not_listed;
  std::vector<std::string> behind_mark;
  // Lines of a work list left over that hold a path: the run skips each with
  // a message, a failure.
  std::vector<std::string> path_lines;
  std::vector<MailJob> jobs;
};

struct SpoolView {
  bool list_opened = false;
  dos::Status list_error;  // why the site list could not be opened or read to its end
  std::vector<SiteView> sites;
  // False when the way back into the spool directory failed after the last
  // site: the run ends there (back_error tells why).
  bool came_back = true;
  dos::Status back_error;
  // Systems of the spool that the site list leaves out, with how many
  // execute files each holds: none of them is counted.
  std::vector<std::pair<std::string, int64_t>> unlisted;
  dos::Status systems_error;  // why the systems of the spool could not be listed
};

// Runs in the spool directory and returns there.  `local_names` and
// `body_only` as the run takes them from the board's settings, the spool
// read in `layout`; the jobs that `counted` says were counted are left out,
// as the run leaves them out.
SpoolView view_spool(std::string_view boxfile, std::string_view local_names, bool body_only,
                     LayoutKind layout, CountedJobs* counted = nullptr);

}  // namespace talmail
