/*
 * Takes advisory flock locks on files and directories and keeps a short note in the locked file.
 * Each way of acquiring opens a descriptor and passes it to take or take_exclusive, which store it
 * in fd_ only once the lock is held. The lock belongs to that open descriptor, and the note
 * methods work through it, so they answer EBADF until a lock has been taken. System errors are
 * kept in failure_ and the reasons for turning a file down in refusal_.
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
#include "platform/host_dir.h"
#include "platform/resolve.h"

namespace dos {
namespace {

// flock has no time limit of its own, so both waiting loops poll at this interval.
constexpr int kRetryMilliseconds = 10;

// flock without waiting; false with errno set (EWOULDBLOCK when held).
bool try_flock(int fd, int operation) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

// Must come straight after the failed call, before anything else can change errno.
LockResult FileLock::fail(std::string_view doing, std::string_view path) {
  failure_ = Status::from_errno(doing, path);
  return LockResult::kFailed;
}

LockResult FileLock::fail_unless_missing(std::string_view doing, std::string_view path) {
  fail(doing, path);
  return failure_.error() == ENOENT ? LockResult::kMissing : LockResult::kFailed;
}

// An invalid fd is reported from the errno its open left, so callers open it in the argument
// itself. The lock is tried before the deadline is looked at: a wait of 0 still makes one attempt.
LockResult FileLock::take(UniqueFd fd, std::string_view path, int operation, int wait_seconds) {
  if (!fd.valid()) return fail_unless_missing("opening", path);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  while (!try_flock(fd.get(), operation)) {
    if (errno != EWOULDBLOCK) return fail("locking", path);
    if (std::chrono::steady_clock::now() >= deadline) return LockResult::kBusy;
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
    // The shared lock is only a probe and is dropped again before the pause; kept, it would make
    // two waiting processes look like readers to each other. With a wait of 0, readers are
    // reported after a single probe.
    if (!try_flock(fd.get(), LOCK_SH)) {
      return errno == EWOULDBLOCK ? LockResult::kBusy : fail("locking", path);
    }
    ::flock(fd.get(), LOCK_UN);
    if (std::chrono::steady_clock::now() >= deadline) return LockResult::kReadersOnly;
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
  created_ = false;
  refusal_.clear();
  failure_ = Status();
  HostPath target;
  if (!resolve_entry(path, target)) return fail("looking up", path);
  // O_NOFOLLOW makes a link at the end of the path fail with ELOOP, and O_NONBLOCK keeps the open
  // from hanging on a FIFO or device.
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  UniqueFd fd(::open(target.host.c_str(), kFlags));
  bool created = false;
  // The first open goes without O_CREAT so that a file already there is not counted as created.
  if (!fd.valid() && errno == ENOENT) {
    fd = UniqueFd(::open(target.host.c_str(), kFlags | O_CREAT, 0666));
    created = fd.valid();
  }
  if (!fd.valid()) {
    if (errno == ELOOP) return refuse("a symbolic link");
    if (errno == EISDIR) return refuse("a directory");
    return fail("opening", path);
  }
  if (created) forget_listing(parent_of(target.host));
  struct stat info {};
  // Looks at the open descriptor, not the path, so the checks hold for the very file that gets
  // locked, even if its name is changed meanwhile.
  if (::fstat(fd.get(), &info) != 0) return fail("looking at", path);
  if (S_ISDIR(info.st_mode)) return refuse("a directory");
  if (!S_ISREG(info.st_mode)) return refuse("a FIFO or device");
  // A count of 2 means the file can also be reached under another name; 0 means its name was
  // removed since the open.
  if (info.st_nlink != 1) {
    return refuse("a file with " + std::to_string(info.st_nlink) + " names (hard links)");
  }
  LockResult result = take_exclusive(std::move(fd), path, reader_wait_seconds);
  // Set only with the lock held: when another process wins it first, created_ stays false even if
  // this call made the file.
  if (result == LockResult::kLocked) created_ = created;
  return result;
}

LockResult FileLock::acquire_directory(std::string_view path) {
  created_ = false;
  failure_ = Status();
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) return fail("looking up", path);
  // A directory can only be opened for reading, which is enough for an exclusive flock. The wait
  // is 0, so a held directory is reported busy at once.
  return take(UniqueFd(::open(target.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), path,
              LOCK_EX, 0);
}

LockResult FileLock::acquire_shared(std::string_view path, int wait_seconds) {
  HostPath target;
  if (!resolve(path, Resolve::kExisting, target)) {
    created_ = false;
    // A path that does not resolve because it is missing gives kMissing, just as when the open
    // finds nothing.
    return fail_unless_missing("looking up", path);
  }
  return acquire_shared_host(target.host, wait_seconds);
}

LockResult FileLock::acquire_shared_host(const std::string& host_path, int wait_seconds) {
  created_ = false;
  failure_ = Status();
  // Opened for reading only, so read permission is enough, and the note can be read under this
  // lock but not written.
  return take(UniqueFd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)), host_path,
              LOCK_SH, wait_seconds);
}

Status FileLock::write_note(std::string_view text) {
  constexpr std::string_view kDoing = "writing the note";
  if (!fd_.valid()) return Status(EBADF, kDoing, "");
  // Emptied first, or a shorter note would keep the tail of a longer one. Empty text just clears
  // the note.
  if (::ftruncate(fd_.get(), 0) != 0) return Status::from_errno(kDoing, "");
  ssize_t written = ::pwrite(fd_.get(), text.data(), text.size(), 0);
  if (written < 0) return Status::from_errno(kDoing, "");
  // A short write of a few bytes means a full disk.
  if (written != static_cast<ssize_t>(text.size())) return Status(ENOSPC, kDoing, "");
  if (::fdatasync(fd_.get()) != 0) return Status::from_errno(kDoing, "");
  return Status();
}

Status FileLock::append_note(std::string_view text) {
  constexpr std::string_view kDoing = "adding to the note";
  if (!fd_.valid()) return Status(EBADF, kDoing, "");
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return Status::from_errno(kDoing, "");
  // Writes at the current end: with 40 bytes stored, the text starts at offset 40. The size stays
  // valid between the two calls only while no one else writes, which is what the exclusive lock is
  // for.
  ssize_t written = ::pwrite(fd_.get(), text.data(), text.size(), info.st_size);
  if (written < 0) return Status::from_errno(kDoing, "");
  if (written != static_cast<ssize_t>(text.size())) return Status(ENOSPC, kDoing, "");
  if (::fdatasync(fd_.get()) != 0) return Status::from_errno(kDoing, "");
  return Status();
}

StatusOr<std::string> FileLock::read_note() const {
  constexpr std::size_t kChunk = 4096;
  constexpr std::string_view kDoing = "reading the note";
  if (!fd_.valid()) return Status(EBADF, kDoing, "");
  std::string note;
  for (;;) {
    std::size_t have = note.size();
    note.resize(have + kChunk);
    // pread gives its own offset, so reading always starts at the beginning and moves no file
    // position. A note of 5000 bytes takes reads of 4096, 904 and 0 bytes; only the 0 marks the
    // end.
    ssize_t got = ::pread(fd_.get(), note.data() + have, kChunk, static_cast<off_t>(have));
    if (got < 0) {
      // Cuts off the unfilled chunk, so that the retry continues at the same offset.
      note.resize(have);
      if (errno == EINTR) continue;
      return Status::from_errno(kDoing, "");
    }
    note.resize(have + static_cast<std::size_t>(got));
    if (got == 0) return note;
  }
}

}  // namespace dos
