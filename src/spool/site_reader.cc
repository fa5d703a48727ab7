#include "spool/site_reader.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/exact_dir.h"
#include "platform/find.h"
#include "spool/layout_setting.h"

namespace talmail {
namespace {

// The execute files of the board's site directory, the current directory.
dos::StatusOr<std::vector<std::string>> board_execute_files() {
  dos::ffblk block;
  int done = dos::findfirst("*.x", block, 0);
  if (!block.failure.ok()) return block.failure;
  std::vector<std::string> names;
  for (; done == 0; done = dos::findnext(block))
    names.push_back(block.ff_name);
  return names;
}

class BoardSiteReader : public SiteReader {
 public:
  explicit BoardSiteReader(const ReadOptions& options) : options_(options) {}

  // The data files are listed from the same listing as the execute files,
  // before the work list is made: making it changes the directory, which
  // would have it read again.  A job listed here had its data file written
  // first, so a later listing would find no other for it.
  dos::StatusOr<std::vector<std::string>> execute_files() override {
    dos::StatusOr<std::vector<std::string>> names = board_execute_files();
    if (!data_files_.loaded()) data_search_failure_ = data_files_.load();
    return names;
  }

  ExecuteFileReading read_execute_file(std::string_view name) override {
    return talmail::read_execute_file(name, options_.local_names);
  }

  std::optional<dos::FileStamp> job_stamp(std::string_view) override { return std::nullopt; }

  // A search that failed is told at the first mail job that asks for a
  // data file: a site of news alone needs none.
  DataFileSearch find_data_file(std::string_view fragment) override {
    DataFileSearch search;
    if (!data_files_.loaded()) data_search_failure_ = data_files_.load();
    search.search_error = std::exchange(data_search_failure_, dos::Status());
    std::size_t match = talmail::find_data_file(fragment, data_files_);
    search.passed_over = match;
    if (match < data_files_.size()) search.name = data_files_.name(match);
    return search;
  }

  DataFileReading read_data_file(const std::string& name) override {
    return talmail::read_data_file(name, options_.body_only);
  }

 private:
  const ReadOptions& options_;
  DataFileIndex data_files_;
  dos::Status data_search_failure_;  // of the listing of the data files, until told
};

// The sub-directories are held from the first look on, so that a job and
// its data file are read where they were listed.  A system that has sent
// nothing yet has neither: it has no jobs, and its mail has no data yet.
class TaylorSiteReader : public SiteReader {
 public:
  explicit TaylorSiteReader(const ReadOptions& options) : options_(options) {}

  dos::StatusOr<std::vector<std::string>> execute_files() override {
    dos::Status held = hold(execute_dir_, TaylorSpoolLayout::kExecuteDirectory);
    if (!held.ok()) return held;
    std::vector<std::string> names;
    if (!execute_dir_.valid()) return names;
    dos::StatusOr<std::vector<std::string>> files = dos::plain_files_in(execute_dir_);
    if (!files.ok()) return files.status();
    for (std::string& name : files.value()) {
      if (name.starts_with("X.")) names.push_back(std::move(name));
    }
    return names;
  }

  // The stamp is the opened file's: the one whose lines were read.
  ExecuteFileReading read_execute_file(std::string_view name) override {
    dos::File file = dos::File::open_in(execute_dir_, name);
    std::optional<dos::FileStamp> stamp = file.stamp();
    ExecuteFileReading job = talmail::read_execute_file(std::move(file), options_.local_names,
                                                        DataFileNaming::kFirstField);
    job.stamp = stamp;
    return job;
  }

  std::optional<dos::FileStamp> job_stamp(std::string_view name) override {
    return dos::file_stamp_in(execute_dir_, name);
  }

  // The file is opened here and read next: a name that stands for no plain
  // file (none, a link, a directory) is a data file not there yet.
  DataFileSearch find_data_file(std::string_view name) override {
    DataFileSearch search;
    if (!data_dir_.valid() && !data_dir_told_) {
      data_dir_told_ = true;
      search.search_error = hold(data_dir_, TaylorSpoolLayout::kDataDirectory);
    }
    if (!data_dir_.valid()) return search;
    data_file_ = dos::File::open_in(data_dir_, name);
    if (data_file_.is_open() || !is_no_plain_file(data_file_.open_status().error())) {
      search.name = name;
    }
    return search;
  }

  // The stream keeps the failure of its open, which the reading reports.
  DataFileReading read_data_file(const std::string&) override {
    return talmail::read_data_file(std::move(data_file_), options_.body_only);
  }

 private:
  static bool is_no_plain_file(int error) {
    return error == ENOENT || error == ELOOP || error == EISDIR || error == EINVAL;
  }

  // Holds `directory` in `fd`, unless it is held already or there is none
  // (`fd` stays invalid then); the failure of any other open.
  static dos::Status hold(dos::UniqueFd& fd, std::string_view directory) {
    if (fd.valid()) return dos::Status();
    dos::StatusOr<dos::UniqueFd> opened = dos::open_subdirectory(directory);
    if (opened.ok()) fd = std::move(opened.value());
    if (opened.ok() || opened.status().error() == ENOENT) return dos::Status();
    return opened.status();
  }

  const ReadOptions& options_;
  dos::UniqueFd execute_dir_;
  dos::UniqueFd data_dir_;
  bool data_dir_told_ = false;
  dos::File data_file_;
};

}  // namespace

bool BoardSpoolLayout::holds_jobs_so() const {
  dos::StatusOr<std::vector<std::string>> names = board_execute_files();
  return names.ok() && !names->empty();
}

bool TaylorSpoolLayout::holds_jobs_so() const {
  return dos::open_subdirectory(kExecuteDirectory).ok() &&
         dos::open_subdirectory(kDataDirectory).ok();
}

dos::StatusOr<std::vector<std::string>> TaylorSpoolLayout::systems() const {
  dos::StatusOr<std::vector<std::string>> directories = dos::subdirectories_here();
  if (!directories.ok()) return directories.status();
  std::vector<std::string> found;
  // One that cannot be looked into is taken: its walk says why, where
  // leaving it out would leave its mail out without a word.
  for (std::string& name : directories.value()) {
    dos::StatusOr<dos::UniqueFd> system = dos::open_subdirectory(name);
    bool holds =
        !system.ok() ||
        dos::open_subdirectory_in(system.value(), kExecuteDirectory).status().error() != ENOENT;
    if (holds) found.push_back(std::move(name));
  }
  return found;
}

std::unique_ptr<SiteReader> BoardSpoolLayout::site_reader(const ReadOptions& options) const {
  return std::make_unique<BoardSiteReader>(options);
}

std::unique_ptr<SiteReader> TaylorSpoolLayout::site_reader(const ReadOptions& options) const {
  return std::make_unique<TaylorSiteReader>(options);
}

std::unique_ptr<WorkLists> BoardSpoolLayout::run_work_lists() const {
  return std::make_unique<DiskWorkLists>();
}

std::unique_ptr<WorkLists> TaylorSpoolLayout::run_work_lists() const {
  return std::make_unique<MemoryWorkLists>();
}

std::unique_ptr<WorkLists> BoardSpoolLayout::look_only_work_lists() const {
  return std::make_unique<LookOnlyWorkLists>();
}

// Its work lists are the run's own: they touch nothing on disk.
std::unique_ptr<WorkLists> TaylorSpoolLayout::look_only_work_lists() const {
  return std::make_unique<MemoryWorkLists>();
}

std::string BoardSpoolLayout::how_chosen() const {
  return "leave " + std::string(kLayoutVariable) + " unset for " + std::string(called());
}

std::string TaylorSpoolLayout::how_chosen() const {
  return "set " + std::string(kLayoutVariable) + "=" + std::string(name()) + " for " +
         std::string(what_it_is());
}

}  // namespace talmail
