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
#include <utility>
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
  // The errno of the first search of the site's data files, when it failed:
  // data files may be missing.  Told once per site.
  int search_error = 0;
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
  // them.  `error` is set to the errno of a search that failed.
  virtual std::vector<std::string> execute_files(int& error) = 0;
  virtual ExecuteFileReading read_execute_file(std::string_view name) = 0;
  // What tells the execute file `name` from a later one of that name (see
  // counted_jobs.h); none in a layout whose work lists say what was counted.
  virtual std::optional<dos::FileStamp> job_stamp(std::string_view name) = 0;
  // The data file of a mail job whose reading gave `fragment`.
  virtual DataFileSearch find_data_file(std::string_view fragment) = 0;
  virtual DataFileReading read_data_file(const std::string& name) = 0;
};

// The spool's layout: gives the reader of each site directory entered.
class SpoolLayout {
 public:
  virtual ~SpoolLayout() = default;
  virtual std::unique_ptr<SiteReader> site_reader() const = 0;
  virtual JobNames job_names() const = 0;
  // Whether the current directory, a site directory, holds jobs as this
  // layout keeps them: a reader of the other layout would find none.
  virtual bool holds_jobs_so() const = 0;
  // The directories of the current directory, the spool directory, that
  // hold jobs as this layout keeps them, in byte order of their names: the
  // systems a site list of "*" names, and those a site list may leave out.
  // None in a layout whose site directories only the site list names.
  virtual std::optional<std::vector<std::string>> systems() const {
    return std::vector<std::string>();
  }
  // Whether a site list may name "*", and every system of the spool is
  // then walked, and whether a system the list leaves out is told.
  virtual bool knows_its_systems() const { return false; }
  // Whether a listed site without a directory is no fault: a Unix UUCP
  // makes a system's directory at its first call.
  virtual bool site_may_be_absent() const { return false; }
};

// The board's layout: "*.x" and "*.d" in the site directory, a data file
// found by the first name in search order that contains the fragment.
class BoardSpoolLayout : public SpoolLayout {
 public:
  explicit BoardSpoolLayout(ReadOptions options) : options_(std::move(options)) {}
  std::unique_ptr<SiteReader> site_reader() const override;
  JobNames job_names() const override { return JobNames::kDos; }
  bool holds_jobs_so() const override;

 private:
  ReadOptions options_;
};

// Taylor UUCP's: below each system's directory, the execute files are the
// plain files of "X./" whose names begin with "X.", in byte order, and a
// mail's data file is the file of "D./" that its F line names, all by
// exact names.
class TaylorSpoolLayout : public SpoolLayout {
 public:
  static constexpr std::string_view kExecuteDirectory = "X.";
  static constexpr std::string_view kDataDirectory = "D.";

  explicit TaylorSpoolLayout(ReadOptions options) : options_(std::move(options)) {}
  std::unique_ptr<SiteReader> site_reader() const override;
  JobNames job_names() const override { return JobNames::kExact; }
  bool holds_jobs_so() const override;
  std::optional<std::vector<std::string>> systems() const override;
  bool knows_its_systems() const override { return true; }
  bool site_may_be_absent() const override { return true; }

 private:
  ReadOptions options_;
};

}  // namespace talmail
