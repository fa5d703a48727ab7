#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/drives.h"
#include "platform/host_dir.h"
#include "platform/resolve.h"

namespace dos {
namespace {

constexpr std::string_view kOpening = "opening";
constexpr std::string_view kWriting = "writing";
constexpr std::size_t kFirstReadChunk = 4 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

struct ModeFlags {
  int flags = 0;
  bool readable = false;
  bool writable = false;
  bool valid = false;
};

ModeFlags parse_mode(std::string_view mode) {
  if (mode == "r") return {O_RDONLY, true, false, true};
  if (mode == "w") return {O_WRONLY | O_CREAT | O_TRUNC, false, true, true};
  if (mode == "a") return {O_WRONLY | O_CREAT | O_APPEND, false, true, true};
  if (mode == "a+") return {O_RDWR | O_CREAT | O_APPEND, true, true, true};
  return {};
}

// Text mode drops every CR on reading.
void append_without_cr(std::string& line, const char* text, std::size_t size) {
  while (size > 0) {
    const char* cr = static_cast<const char*>(std::memchr(text, '\r', size));
    std::size_t keep = cr ? static_cast<std::size_t>(cr - text) : size;
    line.append(text, keep);
    if (!cr) return;
    size -= keep + 1;
    text = cr + 1;
  }
}

}  // namespace

File::File(File&& other) noexcept = default;

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    std::destroy_at(this);
    std::construct_at(this, std::move(other));
  }
  return *this;
}

File::~File() {
  if (is_open()) close();
}

File File::open(std::string_view path, std::string_view mode, CtrlZ ctrl_z, Name name) {
  ModeFlags how = parse_mode(mode);
  if (!how.valid) return failed(Status(EINVAL, kOpening, path));
  bool creates = (how.flags & O_CREAT) != 0;
  // Non-blocking so that a FIFO in a file's place cannot stall the run; only
  // plain files are taken, for which the flag changes nothing.
  int flags = how.flags | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  // A spool file is mostly read by the very name the directory search gave:
  // opened straight away, it costs no look-up.  A missing name, or a link,
  // takes the whole way through the resolver.
  int directory = creates ? -1 : current_directory_for(path);
  if (directory >= 0) {
    fd = ::openat(directory, std::string(path).c_str(), flags | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != ENOENT && errno != ELOOP) {
      return failed(Status::from_errno(kOpening, path));
    }
  }
  if (fd < 0) {
    HostPath target;
    Resolve lookup = name == Name::kExact ? Resolve::kExactName
                     : creates            ? Resolve::kMayCreate
                                          : Resolve::kExisting;
    if (!resolve(path, lookup, target)) return failed(Status::from_errno(kOpening, path));
    // An appending stream can tell whether the file's last line is ended only
    // when it may read; it does without where the file allows writing alone.
    if ((flags & O_APPEND) && (flags & O_ACCMODE) == O_WRONLY) {
      fd = ::open(target.host.c_str(), (flags & ~O_ACCMODE) | O_RDWR, 0666);
    }
    if (fd < 0) fd = ::open(target.host.c_str(), flags, 0666);
    if (fd < 0) return failed(Status::from_errno(kOpening, path));
    if (creates) forget_listing(parent_of(target.host));
  }
  return adopt(fd, how.readable, how.writable, ctrl_z, path);
}

File File::open_state(std::string_view path, std::string_view mode, Name name) {
  HostPath target;
  if (!resolve(path, name == Name::kExact ? Resolve::kExactName : Resolve::kMayCreate, target)) {
    return failed(Status::from_errno(kOpening, path));
  }
  // Only where nothing stands: a link there is opened as open() opens it.
  struct stat info {};
  if (::lstat(target.host.c_str(), &info) != 0 && errno == ENOENT) {
    Status made = create_state_file(target.host);
    if (!made.ok()) return failed(std::move(made));
  }
  return open(path, mode, CtrlZ::kEndsInput, name);
}

File File::open_host(const std::string& host_path, std::string_view mode, CtrlZ ctrl_z) {
  ModeFlags how = parse_mode(mode);
  if (!how.valid) return failed(Status(EINVAL, kOpening, host_path));
  int fd = ::open(host_path.c_str(), how.flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return failed(Status::from_errno(kOpening, host_path));
  return adopt(fd, how.readable, how.writable, ctrl_z, host_path);
}

File File::open_in(const UniqueFd& directory, std::string_view name, CtrlZ ctrl_z) {
  if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return failed(Status(ENOENT, kOpening, name));
  }
  int fd = ::openat(directory.get(), std::string(name).c_str(),
                    O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return failed(Status::from_errno(kOpening, name));
  return adopt(fd, true, false, ctrl_z, name);
}

File File::another_reader() const {
  constexpr std::string_view kDoing = "opening another reader of";
  if (!fd_.valid()) return failed(Status(EBADF, kDoing, ""));
  // The descriptor's entry opens the very file it holds, with an offset of
  // its own; a second open of the file's name might find another file.
  std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  int fd = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed(Status::from_errno(kDoing, self));
  return adopt(fd, true, false, ctrl_z_, self);
}

File File::reading(std::unique_ptr<ByteSource> source, CtrlZ ctrl_z) {
  File file;
  file.source_ = std::move(source);
  file.size_ = INT64_MAX;
  file.readable_ = true;
  file.ctrl_z_ = ctrl_z;
  return file;
}

File File::failed(Status why) {
  File file;
  file.open_status_ = std::move(why);
  return file;
}

File File::adopt(int fd, bool readable, bool writable, CtrlZ ctrl_z, std::string_view path) {
  File file;
  struct stat info {};
  bool known = ::fstat(fd, &info) == 0;
  if (!known || !S_ISREG(info.st_mode)) {
    int error = !known ? errno : S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return failed(Status(error, kOpening, path));
  }
  file.fd_ = UniqueFd(fd);
  file.size_ = info.st_size;
  file.readable_ = readable;
  file.writable_ = writable;
  file.ctrl_z_ = ctrl_z;
  return file;
}

void File::move_to(int64_t offset) {
  at_ctrl_z_ = false;
  rest_of_line_ = false;
  position_known_ = true;
  if (offset >= in_offset_ && offset <= in_offset_ + static_cast<int64_t>(in_len_)) {
    in_pos_ = static_cast<std::size_t>(offset - in_offset_);
    return;
  }
  in_offset_ = offset;
  in_len_ = 0;
  in_pos_ = 0;
}

void File::forget_position() {
  in_len_ = 0;
  in_pos_ = 0;
  at_ctrl_z_ = false;
  rest_of_line_ = false;
  position_known_ = false;
  fd_offset_ = -1;
}

// Reads ahead behind the bytes not yet taken, which move to the buffer's
// start; the buffer grows when they take more than half of it, so that it
// holds a line of any length whole.  Reading and moving stay possible after
// a failed write; the failure is kept for write(), flush() and close() to
// report.
bool File::fill() {
  // What lies behind a failed read is not known: a stream reads on only
  // where it is sure of what it read.
  if (read_error_ != 0) return false;
  int64_t position = tell();
  if (position < 0) return false;
  std::size_t kept = in_len_ - in_pos_;
  int64_t offset = position + static_cast<int64_t>(kept);
  // A stream only read from ends where it ended when it was opened.
  if (!writable_ && offset >= size_) return false;
  if (!source_ && fd_offset_ != offset && ::lseek(fd_.get(), offset, SEEK_SET) != offset) {
    read_error_ = errno;
    fd_offset_ = -1;
    return false;
  }
  if (!in_ || kept > in_cap_ / 2) {
    std::size_t capacity = std::max(read_block_, 2 * in_cap_);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (kept > 0) std::memcpy(grown.get(), in_.get() + in_pos_, kept);
    in_ = std::move(grown);
    in_cap_ = capacity;
  } else if (kept > 0 && in_pos_ > 0) {
    std::memmove(in_.get(), in_.get() + in_pos_, kept);
  }
  in_pos_ = 0;
  in_len_ = kept;
  in_offset_ = position;
  // Most files are read for their first lines only (a mail's header): a
  // first read that is short saves copying the whole of every mail.
  std::size_t want = offset == 0 ? kFirstReadChunk : in_cap_ - kept;
  if (!writable_) want = static_cast<std::size_t>(std::min<int64_t>(want, size_ - offset));
  int64_t got;
  if (source_) {
    got = source_->read(in_.get() + kept, want, read_error_);
    // The source's end is the stream's.
    if (got == 0) size_ = offset;
  } else {
    do {
      got = ::read(fd_.get(), in_.get() + kept, want);
    } while (got < 0 && errno == EINTR);
    if (got < 0) read_error_ = errno;
  }
  // A stream only read from was promised bytes up to its length.
  if (got == 0 && !writable_ && !source_) read_error_ = EIO;
  if (got <= 0) {
    fd_offset_ = got < 0 ? -1 : offset;
    return false;
  }
  in_len_ += static_cast<std::size_t>(got);
  fd_offset_ = offset + got;
  return true;
}

bool File::read_line(std::string& line) {
  std::string_view text;
  bool stored_as_written = false;
  bool got = read_line(text, stored_as_written);
  line.assign(text);
  return got;
}

const char* File::find_line_end(std::size_t from) const {
  std::size_t left = in_len_ - in_pos_;
  if (left <= from) return nullptr;
  const char* start = in_.get() + in_pos_ + from;
  const char* newline = static_cast<const char*>(std::memchr(start, '\n', left - from));
  if (ctrl_z_ == CtrlZ::kEndsInput) {
    std::size_t span = newline ? static_cast<std::size_t>(newline - start) : left - from;
    if (const void* mark = std::memchr(start, kCtrlZ, span)) return static_cast<const char*>(mark);
  }
  return newline;
}

std::string_view File::take_text(std::size_t span, bool& crlf) {
  const char* start = in_ ? in_.get() + in_pos_ : nullptr;
  const char* end = start + span;
  bool at_end = end < in_.get() + in_len_;
  bool newline = at_end && *end == '\n';
  if (at_end && *end == kCtrlZ && ctrl_z_ == CtrlZ::kEndsInput) at_ctrl_z_ = true;
  in_pos_ += span + (newline ? 1 : 0);
  std::string_view stored(start, span);
  crlf = newline && stored.ends_with('\r');
  if (crlf) stored.remove_suffix(1);
  if (stored.find('\r') == std::string_view::npos) return stored;
  crlf = false;
  line_.clear();
  append_without_cr(line_, stored.data(), stored.size());
  return line_;
}

bool File::read_rest_of_line(std::string_view& piece) {
  piece = {};
  if (!rest_of_line_) return false;
  if (at_ctrl_z_ || (in_pos_ == in_len_ && !fill())) {
    rest_of_line_ = false;
    return false;
  }
  const char* end = find_line_end(0);
  std::size_t span =
      end ? static_cast<std::size_t>(end - (in_.get() + in_pos_)) : in_len_ - in_pos_;
  bool crlf = false;
  // A CR just before the cut belongs to the piece; dropped with the others.
  piece = take_text(std::min(span, kLongestLine), crlf);
  if (end && span <= kLongestLine) rest_of_line_ = false;
  return true;
}

std::string_view File::stored_ahead() const {
  if (!in_ || !position_known_) return {};
  return std::string_view(in_.get() + in_pos_, in_len_ - in_pos_);
}

void File::read_in_blocks_of(std::size_t bytes) {
  read_block_ = std::max(bytes, kReadChunk);
}

bool File::read_ahead() {
  return is_open() && readable_ && fill();
}

void File::consume(std::size_t count) {
  in_pos_ += std::min(count, in_len_ - in_pos_);
}

void File::skip_rest_of_line() {
  std::string_view piece;
  while (read_rest_of_line(piece)) {
  }
}

bool File::read_line(std::string_view& line, bool& stored_as_written) {
  line = {};
  stored_as_written = false;
  if (!is_open() || !readable_) return false;
  skip_rest_of_line();
  if (at_ctrl_z_) return false;
  const char* end = nullptr;
  std::size_t searched = 0;  // bytes from in_pos_ on known to hold no line end
  for (;;) {
    end = find_line_end(searched);
    if (end) break;
    searched = in_len_ - in_pos_;
    // Room for a CR LF behind a longest line.
    if (searched > kLongestLine + 1 || !fill()) break;
  }
  // Cut short by a failed read, the text is no line.
  if (!end && read_error_ != 0) return false;
  std::size_t left = in_len_ - in_pos_;
  std::size_t span = end ? static_cast<std::size_t>(end - (in_.get() + in_pos_)) : left;
  // The CR of a CR LF is no part of the line's text.
  bool cr_before_end = end && *end == '\n' && span > 0 && end[-1] == '\r';
  std::size_t text = span - (cr_before_end ? 1 : 0);
  rest_of_line_ = text > kLongestLine;
  if (rest_of_line_) span = kLongestLine;
  bool got_line_end = end && !rest_of_line_ && *end == '\n';
  bool crlf = false;
  line = take_text(span, crlf);
  stored_as_written = crlf;
  return got_line_end || rest_of_line_ || !line.empty();
}

namespace {

void append_stored_form(std::string& out, std::string_view text) {
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
      out.append(text);
      break;
    }
    out.append(text.substr(0, newline));
    out.append("\r\n");
    text.remove_prefix(newline + 1);
  }
}

}  // namespace

std::string stored_form(std::string_view text) {
  std::string stored;
  append_stored_form(stored, text);
  return stored;
}

bool File::write(std::string_view text) {
  if (!is_open() || !writable_) return fail_write(Status(EBADF, kWriting, ""));
  // Streams are written at the end or from the start on; what was read ahead
  // says nothing about the position afterwards.
  if (position_known_) forget_position();
  append_stored_form(out_, text);
  if (out_.size() >= kWriteChunk) return flush();
  return write_status_.ok();
}

bool File::fail_write(Status why) {
  if (write_status_.ok()) write_status_ = std::move(why);
  return false;
}

bool File::flush() {
  if (!is_open()) return false;
  if (!out_.empty()) {
    if (write_all(fd_.get(), out_)) {
      size_ += static_cast<int64_t>(out_.size());
      last_byte_ = static_cast<unsigned char>(out_.back());
    } else {
      fail_write(Status::from_errno(kWriting, ""));
      size_ = -1;
      last_byte_ = -1;
    }
    out_.clear();
  }
  return write_status_.ok();
}

bool File::sync() {
  if (!flush()) return false;
  return ::fsync(fd_.get()) == 0 || fail_write(Status::from_errno("syncing", ""));
}

void File::start_sync() {
  if (flush()) ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool File::write_stored(std::string_view stored) {
  if (!is_open() || !writable_) return fail_write(Status(EBADF, kWriting, ""));
  if (position_known_) forget_position();
  // Large runs go out from where they lie, without a copy into the buffer.
  if (out_.size() + stored.size() < kWriteChunk) {
    out_.append(stored);
    return write_status_.ok();
  }
  if (!flush() || stored.empty()) return write_status_.ok();
  if (!write_all(fd_.get(), stored)) {
    size_ = -1;
    last_byte_ = -1;
    return fail_write(Status::from_errno(kWriting, ""));
  }
  if (size_ >= 0) size_ += static_cast<int64_t>(stored.size());
  last_byte_ = static_cast<unsigned char>(stored.back());
  return true;
}

int64_t File::tell() {
  if (!is_open()) return -1;
  if (!out_.empty()) flush();
  if (!position_known_) {
    int64_t offset = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (offset < 0) return -1;
    fd_offset_ = offset;
    move_to(offset);
  }
  return in_offset_ + static_cast<int64_t>(in_pos_);
}

bool File::seek(int64_t offset) {
  if (!is_open() || offset < 0) return false;
  flush();
  move_to(offset);
  return true;
}

int64_t File::seek_end() {
  int64_t end = length();
  if (end >= 0) move_to(end);
  return end;
}

int64_t File::length() {
  if (!is_open()) return -1;
  flush();
  if (size_ < 0) {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return -1;
    size_ = info.st_size;
  }
  return size_;
}

std::optional<bool> File::ends_with_line_end() {
  if (seek_end() <= 0) {
    if (size_ == 0) return true;
    if (read_error_ == 0) read_error_ = errno != 0 ? errno : EIO;
    return std::nullopt;
  }
  if (last_byte_ < 0) {
    char last = 0;
    int earlier_error = read_error_;
    if (!read_stored(&last, 1, size_ - 1)) {
      // A file that allows writing alone: nothing to go by.
      if (errno == EBADF && !descriptor_reads()) {
        read_error_ = earlier_error;
        return true;
      }
      return std::nullopt;
    }
    last_byte_ = static_cast<unsigned char>(last);
  }
  return last_byte_ == '\n';
}

bool File::read_stored(char* into, std::size_t count, int64_t offset) {
  while (count > 0) {
    ssize_t got = ::pread(fd_.get(), into, count, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Bytes below the length that yield nothing are a failed read too.
      read_error_ = got < 0 ? errno : EIO;
      errno = read_error_;
      return false;
    }
    into += got;
    count -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

StatusOr<std::string> File::stored_at(int64_t offset, std::size_t count) {
  constexpr std::string_view kReading = "reading back";
  if (!flush()) return Status::from_errno(kReading, "");
  int64_t size = length();
  if (size < 0) return Status::from_errno(kReading, "");
  std::string bytes(static_cast<std::size_t>(std::clamp<int64_t>(size - offset, 0, count)), '\0');
  if (!bytes.empty() && !read_stored(bytes.data(), bytes.size(), offset))
    return Status(read_error_, kReading, "");
  return bytes;
}

bool File::descriptor_reads() const {
  int flags = ::fcntl(fd_.get(), F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
}

StatusOr<bool> File::cut_unended_line(int64_t keep, std::size_t shown, std::string& cut) {
  constexpr std::string_view kReading = "reading the last line of";
  cut.clear();
  std::optional<bool> ended = ends_with_line_end();
  if (!ended) return Status(read_error_, kReading, "");
  if (*ended || size_ <= keep) return false;
  auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
  int64_t start = 0;  // just behind the last line end
  for (int64_t end = size_; end > keep && start == 0;) {
    int64_t from = std::max<int64_t>(0, end - static_cast<int64_t>(kReadChunk));
    std::size_t want = static_cast<std::size_t>(end - from);
    if (!read_stored(buffer.get(), want, from)) return Status(read_error_, kReading, "");
    if (const void* newline = ::memrchr(buffer.get(), '\n', want)) {
      start = from + (static_cast<const char*>(newline) - buffer.get()) + 1;
    }
    end = from;
  }
  start = std::max(start, keep);
  cut.resize(static_cast<std::size_t>(std::min<int64_t>(size_ - start, shown)));
  if (!read_stored(cut.data(), cut.size(), start)) return Status(read_error_, kReading, "");
  if (!truncate(start)) return Status::from_errno("cutting the last line of", "");
  return true;
}

Status File::take_owner_and_mode_of(const EntryFacts& model) {
  constexpr std::string_view kDoing = "giving the owner, group and mode of the file it replaces to";
  struct stat own {};
  if (!is_open() || ::fstat(fd_.get(), &own) != 0) return Status::from_errno(kDoing, "");
  bool same_owner = own.st_uid == static_cast<uid_t>(model.owner) &&
                    own.st_gid == static_cast<gid_t>(model.group);
  if (!same_owner &&
      ::fchown(fd_.get(), static_cast<uid_t>(model.owner), static_cast<gid_t>(model.group)) != 0) {
    return Status::from_errno(kDoing, "");
  }
  if (::fchmod(fd_.get(), static_cast<mode_t>(model.permissions)) != 0) {
    return Status::from_errno(kDoing, "");
  }
  return Status();
}

std::string File::identity() const {
  struct stat info {};
  if (!is_open() || ::fstat(fd_.get(), &info) != 0) return std::string();
  return identity_of(info);
}

std::optional<FileStamp> File::stamp() const {
  struct stat info {};
  if (!is_open() || ::fstat(fd_.get(), &info) != 0) return std::nullopt;
  return stamp_of(info);
}

Status File::append_entry(std::string_view text) {
  constexpr std::string_view kDoing = "appending to";
  if (!is_open()) return Status(EBADF, kDoing, "");
  int64_t before = seek_end();
  if (before < 0) return write_status_.ok() ? Status::from_errno(kDoing, "") : write_status_;
  // Where the last line's end cannot be read, nothing is written: the entry
  // might be glued onto that line, or an empty line put in front of it.
  std::optional<bool> ended = ends_with_line_end();
  if (!ended) return Status(read_error_ != 0 ? read_error_ : EIO, "reading the end of", "");
  bool stored = (*ended || write("\n")) && write(text) && flush();
  if (stored) return Status();
  truncate(before);
  return write_status_;
}

void File::rewind() {
  seek(0);
}

bool File::truncate(int64_t size) {
  if (!is_open()) return false;
  // Output still buffered belongs before the cut, not after it.
  flush();
  forget_position();
  // Writing goes on at the cut, also where the stream does not append.
  bool cut = ::ftruncate(fd_.get(), size) == 0 && ::lseek(fd_.get(), size, SEEK_SET) == size;
  size_ = cut ? size : -1;
  last_byte_ = -1;
  return cut;
}

bool File::close() {
  if (!is_open()) return fail_write(Status(EBADF, "closing", ""));
  bool ok = flush();
  if (source_) {
    source_.reset();
  } else if (!fd_.close()) {
    ok = fail_write(Status::from_errno("closing", ""));
  }
  forget_position();
  out_.clear();
  return ok;
}

}  // namespace dos
