#include "spool/work_list.h"

#include "common/line_scan.h"
#include "platform/ascii_case.h"
#include "platform/file_ops.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

constexpr std::string_view kName = "x.ok";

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
  // The lines come in order of their names, as the scan lists them: each
  // goes in at the end of the set.
  std::size_t before = taken_.size();
  taken_.emplace_hint(taken_.end(), job_key(names_, line));
  return taken_.size() > before ? WorkLine::kJob : WorkLine::kTwin;
}

WorkList::WorkList() {
  dos::File list = dos::File::open(kName, "r");
  if (!list.is_open()) {
    // No file, or no plain file, holds no names.
    int error = list.open_status().error();
    if (error != ENOENT && error != EISDIR && error != EINVAL) failure_ = list.open_status();
    return;
  }
  int64_t length = get_file_len(list);
  std::string line;
  while (scan_line(list, length, line)) {
    if (!holds_a_path(line)) lines_.insert(dos::upper_case(line));
    left_over_.push_back(line);
  }
  if (list.read_error() != 0) failure_ = dos::Status(list.read_error(), "reading", kName);
  ends_early_ = known() && list.tell() < length;
}

bool WorkList::xqtdone(std::string_view fname) const {
  std::string name = dos::upper_case(fname);
  auto candidate = lines_.lower_bound(name);
  return candidate != lines_.end() && candidate->compare(0, name.size(), name) == 0;
}

bool WorkList::list(std::string_view fname) {
  if (!appender_.is_open()) appender_ = dos::File::open(kName, "a");
  if (!appender_.is_open()) return false;
  unstored_ += fname;
  unstored_ += "\r\n";
  // A scan lists its names in order: each goes in at the end.
  std::size_t before = lines_.size();
  auto line = lines_.emplace_hint(lines_.end(), dos::upper_case(fname));
  if (lines_.size() > before) unstored_lines_.push_back(*line);
  return true;
}

dos::Status WorkList::store_listed() {
  dos::Status stored;
  if (!unstored_.empty()) stored = appender_.append_entry(unstored_);
  if (!stored.ok()) {
    appender_.close();
    for (const std::string& line : unstored_lines_)
      lines_.erase(line);
  }
  unstored_.clear();
  unstored_lines_.clear();
  return stored;
}

namespace {

class DiskWorkList : public SiteWorkList {
 public:
  dos::Status take_up() override {
    writer_.emplace();
    return writer_->failure();
  }
  bool lists(std::string_view name) const override { return writer_->xqtdone(name); }
  Listing add(std::string_view name) override {
    if (!writer_->list(name)) return Listing::kNotListed;
    return writer_->ends_early() ? Listing::kBehindMark : Listing::kListed;
  }
  // The entries are stored before the list is read back: what is read is
  // on disk.  A site whose entries could not be stored waits for a later
  // run, which lists them again.
  dos::Status open_for_reading() override {
    dos::Status stored = writer_->store_listed();
    // The entries are appended through a stream of their own, closed first.
    writer_.reset();
    if (!stored.ok()) return stored;
    reader_ = dos::File::open(kName, "r");
    if (!reader_.is_open()) return reader_.open_status();
    length_ = get_file_len(reader_);
    return dos::Status();
  }
  bool next_line(std::string& line) override { return scan_line(reader_, length_, line); }
  dos::Status read_status() const override {
    if (reader_.read_error() == 0) return dos::Status();
    return dos::Status(reader_.read_error(), "reading", kName);
  }
  bool close() override { return reader_.close(); }
  bool remove() override { return dos::remove(kName).ok(); }

 private:
  std::optional<WorkList> writer_;
  dos::File reader_;
  int64_t length_ = 0;
};

// Whether the run's work list can take entries: "x.ok" as it stands, or the
// directory in which the run would make it.
bool work_list_writable(dos::FileKind kind) {
  if (kind == dos::FileKind::kPlain) return dos::may_write(kName).ok();
  return kind == dos::FileKind::kMissing && dos::may_write(".").ok();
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
  dos::Status read_status() const override { return dos::Status(); }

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

  dos::Status take_up() override {
    if (!taken_up_) {
      left_.emplace();
      if (!left_->known()) return left_->failure();
      lines_ = left_->left_over();
    }
    kind_ = dos::file_kind("x.ok");
    if (taken_up_ && kind_ == dos::FileKind::kPlain) kind_ = dos::FileKind::kMissing;
    writable_ = work_list_writable(kind_);
    return dos::Status();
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
  dos::Status open_for_reading() override {
    switch (kind_) {
      case dos::FileKind::kDirectory:
        return dos::Status(EISDIR, "opening", kName);
      case dos::FileKind::kOther:
        return dos::Status(EINVAL, "opening", kName);
      case dos::FileKind::kMissing:
        if (added_) return dos::Status();
        return dos::Status(ENOENT, "opening", kName);
      case dos::FileKind::kPlain:
      case dos::FileKind::kUnknown:
        break;
    }
    return dos::Status();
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
  dos::Status take_up() override { return dos::Status(); }
  bool lists(std::string_view name) const override { return listed_.contains(name); }
  Listing add(std::string_view name) override {
    listed_.emplace(name);
    lines_.emplace_back(name);
    return Listing::kListed;
  }
  dos::Status open_for_reading() override { return dos::Status(); }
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
