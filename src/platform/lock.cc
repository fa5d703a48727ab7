/*
 * Takes flock locks by repeating a request that does not wait until a deadline passes, and keeps a
 * note inside the locked file. An acquire clears the results of the last one through start(),
 * opens the file and hands the descriptor to take() or take_exclusive(), which move it into fd_
 * only once it is locked. An attempt that ends otherwise leaves its reason in failure_, refusal_
 * or holders_. The note, share() and other_holders() work on fd_, so they need an acquire that
 * gave kLocked first.
 */
#include "platform/lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/resolve.h"

namespace dos {
namespace {

constexpr int kRetryMilliseconds = 10;
constexpr std::string_view kReadingNote = "reading the note";

// flock without waiting; false with errno set (EWOULDBLOCK when held).
bool try_flock(int fd, int operation) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    // A signal that interrupts the call is no answer about the lock, so only other errors end the
    // loop, with errno still theirs for the caller to tell EWOULDBLOCK from a real failure.
    if (errno != EINTR) return false;
  }
  return true;
}

// A file of `size` bytes or more holds no note.
Status note_too_long(int64_t size, const std::string& host_path) {
  return Status(EFBIG,
                std::string(kReadingNote) + " of " + std::to_string(size) +
                    " bytes, more than the " + std::to_string(FileLock::kLongestNote) +
                    " that a note may have, in",
                host_path);
}

}  // namespace

LockResult FileLock::fail(std::string_view doing, std::string_view path) {
  failure_ = Status::from_errno(doing, path);
  return LockResult::kFailed;
}

LockResult FileLock::fail_unless_missing(std::string_view doing, std::string_view path) {
  fail(doing, path);
  // The code is read from the stored failure, not from errno, which later calls may have changed.
  return failure_.error() == ENOENT ? LockResult::kMissing : LockResult::kFailed;
}

// Leaves fd_ alone: a lock held from before stays until a new descriptor takes its place. As flock
// sets two opens of one file against each other even within a process, acquiring the same file
// again without release() meets the object's own lock.
void FileLock::start(std::string host_path) {
  created_ = false;
  refusal_.clear();
  failure_ = Status();
  holders_.reset();
  host_path_ = std::move(host_path);
}

LockResult FileLock::given_up(LockResult result, const UniqueFd& fd) {
  // Looked up while `fd` is still open, since the file is identified through it; a holder that let
  // go in the meantime is no longer listed.
  holders_ = lock_holders(fd.get());
  return result;
}

LockResult FileLock::take(UniqueFd fd, std::string_view path, int operation, int wait_seconds) {
  if (!fd.valid()) return fail_unless_missing("opening", path);
  // The steady clock keeps the wait right when the system time is set. The lock is tried before
  // the deadline is looked at, so a wait of 0 still makes one attempt.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (!try_flock(fd.get(), operation)) {
    if (errno != EWOULDBLOCK) return fail("locking", path);
    if (std::chrono::steady_clock::now() >= deadline) return given_up(LockResult::kBusy, fd);
    ::poll(nullptr, 0, kRetryMilliseconds);
  }
  fd_ = std::move(fd);
  return LockResult::kLocked;
}

// A shared lock to be had beside the holders means that they are readers
// only, who let go soon; an exclusive holder is a run, which may take long.
LockResult FileLock::take_exclusive(UniqueFd fd, std::string_view path, int reader_wait_seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(reader_wait_seconds);
  while (!try_flock(fd.get(), LOCK_EX)) {
    if (errno != EWOULDBLOCK) return fail("locking", path);
    // The probe tells the two kinds of holder apart: with readers only it succeeds, with an
    // exclusive holder it fails at once and no time is spent waiting. The probe's own shared lock
    // is dropped before the pause, or two processes probing together would keep each other from
    // the exclusive lock.
    if (!try_flock(fd.get(), LOCK_SH)) {
      return errno == EWOULDBLOCK ? given_up(LockResult::kBusy, fd) : fail("locking", path);
    }
    ::flock(fd.get(), LOCK_UN);
    if (std::chrono::steady_clock::now() >= deadline) {
      return given_up(LockResult::kReadersOnly, fd);
    }
    ::poll(nullptr, 0, kRetryMilliseconds);
  }
  fd_ = std::move(fd);
  return LockResult::kLocked;
}

LockResult FileLock::refuse(std::string why) {
  refusal_ = std::move(why);
  return LockResult::kRefused;
}

LockResult FileLock::acquire(std::string_view path, int reader_wait_seconds) {
  start("");
  HostPath target;
  // Resolves the directory only and takes the last name as the entry itself, so that a link there
  // reaches open() as a link and is refused.
  if (!resolve_entry(path, target)) return fail("looking up", path);
  host_path_ = target.host;
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from hanging
  // on a device. Writing is asked for because the note goes through this same descriptor.
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  UniqueFd fd(::open(target.host.c_str(), kFlags));
  bool created = false;
  if (!fd.valid() && errno == ENOENT) {
    Status made = create_state_file(target.host);
    if (!made.ok()) {
      failure_ = made;
      return LockResult::kFailed;
    }
    // Opened anew with the same flags, so a link or directory put under the name since the
    // creation is still refused below.
    fd = UniqueFd(::open(target.host.c_str(), kFlags));
    created = fd.valid();
  }
  if (!fd.valid()) {
    if (errno == ELOOP) return refuse("a symbolic link");
    if (errno == EISDIR) return refuse("a directory");
    return fail("opening", path);
  }
  struct stat info {};
  // Asked of the open descriptor, not of the path: the answers then hold for the very file that
  // gets locked, even if the name is changed meanwhile.
  if (::fstat(fd.get(), &info) != 0) return fail("looking at", path);
  if (S_ISDIR(info.st_mode)) return refuse("a directory");
  if (!S_ISREG(info.st_mode)) return refuse("a FIFO or device");
  // A second name would let the note overwrite a file known elsewhere by that name. A count of 0,
  // a file removed since it was opened, is refused as well.
  if (info.st_nlink != 1) {
    return refuse("a file with " + std::to_string(info.st_nlink) + " names (hard links)");
  }
  LockResult result = take_exclusive(std::move(fd), path, reader_wait_seconds);
  // Set only with the lock: a run that made the file but lost it to another reports created() as
  // false.
  if (result == LockResult::kLocked) created_ = created;
  return result;
}

LockResult FileLock::acquire_directory(std::string_view path) {
  start("");
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) return fail("looking up", path);
  host_path_ = target.host;
  // flock needs no write access, so a directory opened for reading can be locked exclusively. With
  // a wait of 0 the first refusal gives kBusy, whether the holders are readers or not.
  return take(UniqueFd(::open(target.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), path,
              LOCK_EX, 0);
}

LockResult FileLock::acquire_shared(std::string_view path, int wait_seconds) {
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) {
    start("");
    return fail_unless_missing("looking up", path);
  }
  return acquire_shared_host(target.host, wait_seconds);
}

LockResult FileLock::acquire_shared_host(const std::string& host_path, int wait_seconds) {
  start(host_path);
  return take(UniqueFd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), host_path,
              LOCK_SH, wait_seconds);
}

std::optional<std::vector<LockHolder>> FileLock::other_holders(int wait_milliseconds) const {
  if (!fd_.valid()) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_milliseconds);
  for (;;) {
    std::optional<std::vector<LockHolder>> holders = lock_holders(fd_.get());
    // This process is left out of the list, so empty means that it holds the lock alone. A wait of
    // 0 looks once.
    if (!holders || holders->empty() || std::chrono::steady_clock::now() >= deadline) {
      return holders;
    }
    ::poll(nullptr, 0, kRetryMilliseconds);
  }
}

Status FileLock::take_group_of(std::string_view path) {
  constexpr std::string_view kDoing = "giving the group of the log to";
  HostPath model;
  struct stat model_info {};
  struct stat own {};
  // Without a lock or a model file there is nothing to take over, which counts as success.
  if (!fd_.valid() || !resolve(path, Resolve::kExisting, model) ||
      ::stat(model.host.c_str(), &model_info) != 0) {
    return Status();
  }
  if (::fstat(fd_.get(), &own) != 0) return Status::from_errno(kDoing, host_path_);
  if (own.st_gid == model_info.st_gid) return Status();
  // A process outside that group may not give it: the file then stays with
  // its owner and the owner's group, which keeps others out all the same.
  if (::fchown(fd_.get(), static_cast<uid_t>(-1), model_info.st_gid) != 0 && errno != EPERM) {
    return Status::from_errno(kDoing, host_path_);
  }
  return Status();
}

// The file is emptied first: a process killed before the write leaves no
// note, where writing over the old one first could leave the new bytes
// with the old one's behind them, one text that neither was.
Status FileLock::share() {
  constexpr std::string_view kDoing = "sharing the lock on";
  if (!fd_.valid()) return Status(EBADF, kDoing, host_path_);
  // flock changes a lock by dropping the old one and then asking for the new, so a failure here
  // can mean that the exclusive lock is already gone. The error is kept before release(), and the
  // descriptor is given up so that held() does not claim a lock.
  if (try_flock(fd_.get(), LOCK_SH)) return Status();
  Status failed = Status::from_errno(kDoing, host_path_);
  release();
  return failed;
}

Status FileLock::write_note(std::string_view text) {
  constexpr std::string_view kDoing = "writing the note";
  if (!fd_.valid()) return Status(EBADF, kDoing, "");
  if (::ftruncate(fd_.get(), 0) != 0) return Status::from_errno(kDoing, "");
  // Written at offset 0 whatever the descriptor's position. An empty text writes 0 bytes, which
  // matches its size, and leaves the file empty.
  ssize_t written = ::pwrite(fd_.get(), text.data(), text.size(), 0);
  if (written < 0) return Status::from_errno(kDoing, "");
  // A short write of a few bytes means a full disk.
  if (written != static_cast<ssize_t>(text.size())) return Status(ENOSPC, kDoing, "");
  if (::fdatasync(fd_.get()) != 0) return Status::from_errno(kDoing, "");
  return Status();
}

Status FileLock::note_fits() const {
  if (!fd_.valid()) return Status(EBADF, kReadingNote, host_path_);
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return Status::from_errno(kReadingNote, host_path_);
  // The limit itself still fits: 1,048,576 bytes pass, 1,048,577 do not.
  if (info.st_size <= kLongestNote) return Status();
  return note_too_long(info.st_size, host_path_);
}

StatusOr<std::string> FileLock::read_note() const {
  constexpr std::size_t kChunk = 4096;
  Status fits = note_fits();
  if (!fits.ok()) return fits;
  std::string note;
  for (;;) {
    std::size_t have = note.size();
    // A file that grew since it was measured is read no further than a note
    // may reach; one byte more tells that it is longer.
    if (have > static_cast<std::size_t>(kLongestNote)) {
      return note_too_long(static_cast<int64_t>(have), host_path_);
    }
    // Grown by a chunk before the read and cut back to what arrived after it, so note.size() is
    // always the next offset. A 5,000-byte note takes reads of 4,096, 904 and 0 bytes, the last of
    // which ends the loop.
    note.resize(have + kChunk);
    ssize_t got = ::pread(fd_.get(), note.data() + have, kChunk, static_cast<off_t>(have));
    if (got < 0) {
      note.resize(have);
      if (errno == EINTR) continue;
      return Status::from_errno(kReadingNote, host_path_);
    }
    note.resize(have + static_cast<std::size_t>(got));
    if (got == 0) return note;
  }
}

}  // namespace dos
