#include "spool/work_list.h"

#include <cerrno>

#include "common/line_scan.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/file_ops.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

// A drive's colon counts with the separators: "c:X0101.X" is a name in the
// current directory of drive C, which need not be the site directory.
bool holds_a_path(std::string_view line) {
  return line.find_first_of("\\/:") != std::string_view::npos;
}

}  // namespace

std::string job_key(JobNames names, std::string_view name) {
  return names == JobNames::kDos ? dos::upper_case(name) : std::string(name);
}

WorkLine WorkLineTaker::take(std::string_view line) {
  if (names_ == JobNames::kDos && holds_a_path(line)) return WorkLine::kPath;
  return taken_.insert(job_key(names_, line)).second ? WorkLine::kJob : WorkLine::kTwin;
}

WorkList::WorkList() {
  dos::File list = dos::File::open("x.ok", "r");
  if (!list.is_open()) {
    // No file, or no plain file, holds no names.
    int error = dos::last_error();
    known_ = error == ENOENT || error == EISDIR || error == EINVAL;
    return;
  }
  int64_t length = get_file_len(list);
  std::string line;
  while (scan_line(list, length, line)) {
    if (!holds_a_path(line)) lines_.insert(dos::upper_case(line));
    left_over_.push_back(line);
  }
  known_ = list.read_error() == 0;
  ends_early_ = known_ && list.tell() < length;
}

bool WorkList::xqtdone(std::string_view fname) const {
  std::string name = dos::upper_case(fname);
  auto candidate = lines_.lower_bound(name);
  return candidate != lines_.end() && candidate->compare(0, name.size(), name) == 0;
}

bool WorkList::add_ok(std::string_view fname) {
  if (!appender_.is_open()) appender_ = dos::File::open("x.ok", "a");
  if (!appender_.is_open() || !appender_.append_entry(std::string(fname) + "\r\n")) {
    appender_.close();
    return false;
  }
  lines_.emplace(dos::upper_case(fname));
  return true;
}

namespace {

class DiskWorkList : public SiteWorkList {
 public:
  bool take_up(int& error) override {
    writer_.emplace();
    if (!writer_->known()) error = dos::last_error();
    return writer_->known();
  }
  bool lists(std::string_view name) const override { return writer_->xqtdone(name); }
  Listing add(std::string_view name) override {
    if (!writer_->add_ok(name)) return Listing::kNotListed;
    return writer_->ends_early() ? Listing::kBehindMark : Listing::kListed;
  }
  bool open_for_reading(int& error) override {
    // The entries are appended through a stream of their own, closed first.
    writer_.reset();
    reader_ = dos::File::open("x.ok", "r");
    if (!reader_.is_open()) {
      error = dos::last_error();
      return false;
    }
    length_ = get_file_len(reader_);
    return true;
  }
  bool next_line(std::string& line) override { return scan_line(reader_, length_, line); }
  int read_error() const override { return reader_.read_error(); }
  bool close() override { return reader_.close(); }
  bool remove() override { return dos::remove("x.ok").ok(); }

 private:
  std::optional<WorkList> writer_;
  dos::File reader_;
  int64_t length_ = 0;
};

// Whether the run's work list can take entries: "x.ok" as it stands, or the
// directory in which the run would make it.
bool work_list_writable(dos::FileKind kind) {
  if (kind == dos::FileKind::kPlain) return dos::can_write("x.ok");
  return kind == dos::FileKind::kMissing && dos::can_write(".");
}

// A work list whose lines are kept in memory: they are read back in the
// order they were added.
class LinesInMemory : public SiteWorkList {
 public:
  bool next_line(std::string& line) override {
    if (next_ >= lines_.size()) return false;
    line = lines_[next_++];
    return true;
  }
  int read_error() const override { return 0; }

 protected:
  std::vector<std::string> lines_;

 private:
  std::size_t next_ = 0;
};

// The run's list as the file system stands: a list left over is read, once;
// what the run would append is kept here.  A list that a scan of the same
// directory has removed is no longer there to be taken up.
class LookOnlyWorkList : public LinesInMemory {
 public:
  explicit LookOnlyWorkList(bool taken_up) : taken_up_(taken_up) {}

  bool take_up(int& error) override {
    if (!taken_up_) {
      left_.emplace();
      if (!left_->known()) {
        error = dos::last_error();
        return false;
      }
      lines_ = left_->left_over();
    }
    kind_ = dos::file_kind("x.ok");
    if (taken_up_ && kind_ == dos::FileKind::kPlain) kind_ = dos::FileKind::kMissing;
    writable_ = work_list_writable(kind_);
    return true;
  }
  bool lists(std::string_view name) const override { return left_ && left_->xqtdone(name); }
  Listing add(std::string_view name) override {
    if (!writable_) return Listing::kNotListed;
    if (left_ && left_->ends_early()) return Listing::kBehindMark;
    lines_.emplace_back(name);
    added_ = true;
    return Listing::kListed;
  }
  // The run's open fails as it does on what stands in the list's place.
  bool open_for_reading(int& error) override {
    switch (kind_) {
      case dos::FileKind::kDirectory:
        error = EISDIR;
        return false;
      case dos::FileKind::kOther:
        error = EINVAL;
        return false;
      case dos::FileKind::kMissing:
        if (added_) return true;
        error = ENOENT;
        return false;
      case dos::FileKind::kPlain:
      case dos::FileKind::kUnknown:
        break;
    }
    return true;
  }
  bool close() override { return true; }
  bool remove() override { return true; }

 private:
  bool taken_up_;
  std::optional<WorkList> left_;
  dos::FileKind kind_ = dos::FileKind::kMissing;
  bool writable_ = false;
  bool added_ = false;
};

// Nothing is on disk, so nothing is closed or removed: the scan traces
// neither.
class MemoryWorkList : public LinesInMemory {
 public:
  bool take_up(int&) override { return true; }
  bool lists(std::string_view name) const override { return listed_.contains(name); }
  Listing add(std::string_view name) override {
    listed_.emplace(name);
    lines_.emplace_back(name);
    return Listing::kListed;
  }
  bool open_for_reading(int&) override { return true; }
  bool close() override { return false; }
  bool remove() override { return false; }

 private:
  std::set<std::string, std::less<>> listed_;
};

}  // namespace

std::unique_ptr<SiteWorkList> DiskWorkLists::for_site(std::string_view, bool) {
  return std::make_unique<DiskWorkList>();
}

std::unique_ptr<SiteWorkList> LookOnlyWorkLists::for_site(std::string_view, bool taken_up) {
  return std::make_unique<LookOnlyWorkList>(taken_up);
}

std::unique_ptr<SiteWorkList> MemoryWorkLists::for_site(std::string_view, bool) {
  return std::make_unique<MemoryWorkList>();
}

}  // namespace talmail
