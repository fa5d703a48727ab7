// The work list "x.ok" of a site directory: the names of its execute files,
// one per line, stored as the name followed by CR CR LF.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text_file.h"

namespace talmail {

// What a scan makes of a line it reads back from the work list.
enum class WorkLine {
  kJob,   // names an execute file of the site directory: taken now
  kTwin,  // names one taken before in this scan, perhaps in another letter case
  kPath,  // holds a path, which could lead out of the site directory: skipped
};

// How the names of a site's jobs compare.
enum class JobNames {
  // DOS names: letter case aside, and a line with a path names no job.
  kDos,
  // Host names, as a Unix UUCP keeps them: names that differ in letter case
  // only are two jobs, and the lines come from a directory listing alone.
  kExact,
};

// The lines of one site's work list as its scan takes them: each names a
// file of the site directory itself, and each file is taken once, so that
// no mail is logged twice in a run however the list was written.
class WorkLineTaker {
 public:
  explicit WorkLineTaker(JobNames names = JobNames::kDos) : names_(names) {}
  WorkLine take(std::string_view line);

 private:
  JobNames names_;
  std::set<std::string, std::less<>> taken_;  // in capitals for DOS names
};

// The name under which `names` holds one job.
std::string job_key(JobNames names, std::string_view name);

class WorkList {
 public:
  // Takes up a work list left over in the current directory by a run that
  // ended before it could remove it; it is read once, here.
  WorkList();
  // False when a work list left over could not be read: its names are not
  // known, so listing them again would log their mail twice.
  bool known() const { return failure_.ok(); }
  // Why it could not be read.
  const dos::Status& failure() const { return failure_; }
  // The lines of the work list left over, in its order: what the scan takes
  // first when it reads the list back.
  const std::vector<std::string>& left_over() const { return left_over_; }
  // A work list left over whose text ends at a Ctrl-Z before its last byte:
  // reading it back ends there, so names appended behind it are not read.
  bool ends_early() const { return ends_early_; }

  // Whether a line of the work list begins with `fname`, letter case aside.
  // A line that holds a path lists nothing: the scan skips it.
  bool xqtdone(std::string_view fname) const;
  // Appends `fname`; false when the list could not take it, and the name is
  // then not listed: reporting that is the caller's.  Each entry is on disk
  // when the call returns; the file stays open for the next one until the
  // list goes out of scope.
  bool add_ok(std::string_view fname) { return list(fname) && store_listed().ok(); }
  // The same for a scan that lists all of a site's jobs before it reads the
  // list back: `fname` counts as listed at once, and store_listed() writes
  // the names listed since the last store in one write, before anything is
  // read back.  False when the list cannot be opened for writing.
  bool list(std::string_view fname);
  // The failure when the names could not be stored: none of them is then
  // on disk or counts as listed.
  dos::Status store_listed();

 private:
  std::set<std::string, std::less<>> lines_;  // in capitals
  std::string unstored_;                      // the entries listed, not yet stored
  std::vector<std::string> unstored_lines_;   // what they added to lines_
  std::vector<std::string> left_over_;
  bool ends_early_ = false;
  dos::File appender_;
  dos::Status failure_;
};

// What became of a name that the scan adds to a work list.
enum class Listing {
  kListed,      // read back in its turn
  kBehindMark,  // added behind a Ctrl-Z in a list left over: never read back
  kNotListed,   // the list could not take it: the job waits for a later run
};

// One site's work list through one scan: taken up, added to, read back and
// removed, all in the current directory, the site directory.
class SiteWorkList {
 public:
  virtual ~SiteWorkList() = default;
  // Takes up a list left over; the failure when it could not be read, and
  // its names are then unknown.
  virtual dos::Status take_up() = 0;
  // Whether the list holds `name` already.
  virtual bool lists(std::string_view name) const = 0;
  virtual Listing add(std::string_view name) = 0;
  // The failure (ENOENT: no list was made) when there is no list to read
  // back.
  virtual dos::Status open_for_reading() = 0;
  // The next line read back; false at its end or on a failed read.
  virtual bool next_line(std::string& line) = 0;
  // Why reading back failed; ok while it did not.
  virtual dos::Status read_status() const = 0;
  virtual bool close() = 0;
  virtual bool remove() = 0;
};

// Where a scan keeps its work lists.
class WorkLists {
 public:
  virtual ~WorkLists() = default;
  // The work list of the site directory just entered for `site`.
  // `taken_up` when this scan has removed the directory's list before,
  // under another site line.
  virtual std::unique_ptr<SiteWorkList> for_site(std::string_view site, bool taken_up) = 0;
};

// The run's: "x.ok" on disk, as described above.
class DiskWorkLists : public WorkLists {
 public:
  std::unique_ptr<SiteWorkList> for_site(std::string_view site, bool taken_up) override;
};

// For readers that only look: nothing is written, and each list holds what
// the run would read back from its "x.ok" in the same spool.
class LookOnlyWorkLists : public WorkLists {
 public:
  std::unique_ptr<SiteWorkList> for_site(std::string_view site, bool taken_up) override;
};

// For a spool that another program owns, into which nothing may be
// written: each list lives in memory for its site's scan alone, and holds
// the site's execute files in the order they are listed.  Nothing is left
// over from an earlier run.
class MemoryWorkLists : public WorkLists {
 public:
  std::unique_ptr<SiteWorkList> for_site(std::string_view site, bool taken_up) override;
};

}  // namespace talmail
