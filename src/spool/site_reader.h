// How the scan finds a site's jobs in the spool's layout: the execute files
// of a site directory, what each of them asks for, and the data file that
// carries a mail.  The board's layout keeps both kinds of files side by side
// in the site directory, found by directory search; a Unix UUCP's keeps
// them in sub-directories of its own, by exact names.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spool/data_file.h"
#include "spool/data_file_index.h"
#include "spool/execute_file.h"
#include "spool/work_list.h"

namespace talmail {

// What the readers need of the board's settings.
struct ReadOptions {
  std::string local_names;  // the node name, a blank and the alias list
  bool body_only = false;   // a mail is measured by its body alone
};

struct DataFileSearch {
  // The first search of the site's data files, when it failed: data files
  // may be missing.  Told once per site.
  dos::Status search_error;
  // How many data files were passed over before the match; all that were
  // looked at when none matched.
  std::size_t passed_over = 0;
  std::string name;  // the data file taken; empty when none matches
};

// Reads one site directory, the current directory while the scan is in it.
class SiteReader {
 public:
  virtual ~SiteReader() = default;
  // The names of the site's execute files, in the order the scan takes
  // them; the failure of a search that failed.
  virtual dos::StatusOr<std::vector<std::string>> execute_files() = 0;
  virtual ExecuteFileReading read_execute_file(std::string_view name) = 0;
  // What tells the execute file `name` from a later one of that name (see
  // counted_jobs.h); none in a layout whose work lists say what was counted.
  virtual std::optional<dos::FileStamp> job_stamp(std::string_view name) = 0;
  // The data file of a mail job whose reading gave `fragment`.
  virtual DataFileSearch find_data_file(std::string_view fragment) = 0;
  virtual DataFileReading read_data_file(const std::string& name) = 0;
};

// The spool's layout: the one place that knows how it lies.  Everything the
// run, queue and check ask of a layout is asked here, so that a layout is
// this class and its SiteReader.  A layout holds nothing: one of each
// serves every scan.
class SpoolLayout {
 public:
  virtual ~SpoolLayout() = default;

  // "board", "taylor": as TALMAIL_SPOOL_LAYOUT and a node's layout key
  // name it.
  virtual std::string_view name() const = 0;

  // The reader of the site directory entered; it keeps a reference to
  // `options` for its life.
  virtual std::unique_ptr<SiteReader> site_reader(const ReadOptions& options) const = 0;
  virtual JobNames job_names() const = 0;
  // Whether the current directory, a site directory, holds jobs as this
  // layout keeps them: a reader of another layout would find none.
  virtual bool holds_jobs_so() const = 0;
  // The directories of the current directory, the spool directory, that
  // hold jobs as this layout keeps them, in byte order of their names: the
  // systems a site list of "*" names, and those a site list may leave out.
  // None in a layout whose site directories only the site list names; the
  // failure when they cannot be listed.
  virtual dos::StatusOr<std::vector<std::string>> systems() const = 0;
  // Whether a site list may name "*", and every system of the spool is
  // then walked, and whether a system the list leaves out is told.  Such a
  // layout needs no site list at all.
  virtual bool knows_its_systems() const = 0;
  // Whether a listed site without a directory is no fault.
  virtual bool site_may_be_absent() const = 0;

  // The run's work lists.
  virtual std::unique_ptr<WorkLists> run_work_lists() const = 0;
  // The work lists of a reader that only looks: what the run would take.
  virtual std::unique_ptr<WorkLists> look_only_work_lists() const = 0;
  // Whether the run's work lists are files of the site directories, which
  // check looks at.
  virtual bool work_lists_on_disk() const = 0;
  // Whether the jobs that runs counted are noted in talmail.db beside the
  // log: work lists that do not outlast the run cannot tell them.
  virtual bool notes_counted_jobs() const = 0;
  // Whether a mail whose data file cannot be read is left waiting in the
  // spool, where otherwise it is a FERR record of no length.
  virtual bool unreadable_mail_waits() const = 0;
  // Whether a Unix UUCP's uuxqt delivers the spool's mail: check then looks
  // at what runs it after the count, and at the node's count unit for the
  // run's user.
  virtual bool delivered_by_uuxqt() const = 0;

  // What check and queue call it.  "the board's own layout".
  virtual std::string_view what_it_is() const = 0;
  // "*.X and *.D in each site directory".
  virtual std::string_view where_jobs_lie() const = 0;
  // What a site directory holds that holds_jobs_so() finds: "*.X files".
  virtual std::string_view signs_of_jobs() const = 0;
  // "the board's layout", as in "the run in the board's layout".
  virtual std::string_view called() const = 0;
  // How the board's files choose it, with TALMAIL_SPOOL_LAYOUT.
  virtual std::string how_chosen() const = 0;
  // Whether a listing leaves it unsaid, as the layout taken when none is
  // named.
  virtual bool goes_without_saying() const = 0;
};

// The board's layout: "*.x" and "*.d" in the site directory, a data file
// found by the first name in search order that contains the fragment.  The
// work lists are "x.ok", where the board's software expects them.
class BoardSpoolLayout : public SpoolLayout {
 public:
  std::string_view name() const override { return "board"; }
  std::unique_ptr<SiteReader> site_reader(const ReadOptions& options) const override;
  JobNames job_names() const override { return JobNames::kDos; }
  bool holds_jobs_so() const override;
  dos::StatusOr<std::vector<std::string>> systems() const override {
    return std::vector<std::string>();
  }
  bool knows_its_systems() const override { return false; }
  bool site_may_be_absent() const override { return false; }
  std::unique_ptr<WorkLists> run_work_lists() const override;
  std::unique_ptr<WorkLists> look_only_work_lists() const override;
  bool work_lists_on_disk() const override { return true; }
  bool notes_counted_jobs() const override { return false; }
  bool unreadable_mail_waits() const override { return false; }
  bool delivered_by_uuxqt() const override { return false; }
  std::string_view what_it_is() const override { return "the board's own layout"; }
  std::string_view where_jobs_lie() const override { return "*.X and *.D in each site directory"; }
  std::string_view signs_of_jobs() const override { return "*.X files"; }
  std::string_view called() const override { return "the board's layout"; }
  std::string how_chosen() const override;
  bool goes_without_saying() const override { return true; }
};

// Taylor UUCP's: below each system's directory, the execute files are the
// plain files of "X./" whose names begin with "X.", in byte order, and a
// mail's data file is the file of "D./" that its F line names, all by
// exact names.  Nothing else may write into its spool: the work lists live
// in memory, and talmail.db remembers what was counted.  A system's
// directory is made at its first call, and uuxqt delivers the mail: one
// that cannot be read waits, since delivery would take its bytes past the
// count for good.
class TaylorSpoolLayout : public SpoolLayout {
 public:
  static constexpr std::string_view kExecuteDirectory = "X.";
  static constexpr std::string_view kDataDirectory = "D.";

  std::string_view name() const override { return "taylor"; }
  std::unique_ptr<SiteReader> site_reader(const ReadOptions& options) const override;
  JobNames job_names() const override { return JobNames::kExact; }
  bool holds_jobs_so() const override;
  dos::StatusOr<std::vector<std::string>> systems() const override;
  bool knows_its_systems() const override { return true; }
  bool site_may_be_absent() const override { return true; }
  std::unique_ptr<WorkLists> run_work_lists() const override;
  std::unique_ptr<WorkLists> look_only_work_lists() const override;
  bool work_lists_on_disk() const override { return false; }
  bool notes_counted_jobs() const override { return true; }
  bool unreadable_mail_waits() const override { return true; }
  bool delivered_by_uuxqt() const override { return true; }
  std::string_view what_it_is() const override { return "a Taylor UUCP spool"; }
  std::string_view where_jobs_lie() const override {
    return "jobs in X./ and data files in D./ below each system's directory";
  }
  std::string_view signs_of_jobs() const override { return "an X. and a D. directory"; }
  std::string_view called() const override { return "the taylor layout"; }
  std::string how_chosen() const override;
  bool goes_without_saying() const override { return false; }
};

}  // namespace talmail
