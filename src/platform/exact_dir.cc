#include "platform/exact_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/host_dir.h"
#include "platform/resolve.h"

namespace dos {
namespace {

constexpr std::string_view kListing = "listing";
constexpr std::string_view kOpening = "opening";

StatusOr<UniqueFd> open_subdirectory_of(int directory, std::string_view name) {
  int fd = ::openat(directory, std::string(name).c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Status::from_errno(kOpening, name);
  return UniqueFd(fd);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names of the directory so held whose entries `wanted` takes, a link
// never followed, in byte order.
template <typename Wanted>
StatusOr<std::vector<std::string>> names_in(int held, Wanted wanted) {
  // The stream takes a descriptor of its own, so that the one held for the
  // type checks stays valid while it lists.
  int copy = ::dup(held);
  if (copy < 0) return Status::from_errno(kListing, "");
  std::unique_ptr<DIR, DirCloser> listing(::fdopendir(copy));
  if (!listing) {
    Status failed = Status::from_errno(kListing, "");
    UniqueFd lost(copy);
    return failed;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    struct stat info {};
    if (::fstatat(held, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (wanted(info, entry->d_name)) names.emplace_back(entry->d_name);
    } else if (errno != ENOENT) {
      // An entry that cannot be looked at may be a job: the listing is not
      // whole.  One gone since it was read is none.
      return Status::from_errno("looking at", entry->d_name);
    }
    errno = 0;
  }
  if (errno != 0) return Status::from_errno(kListing, "");
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

StatusOr<UniqueFd> open_subdirectory(std::string_view name) {
  int current = current_directory_for(name);
  if (current < 0) return Status::from_errno(kOpening, name);
  return open_subdirectory_of(current, name);
}

StatusOr<UniqueFd> open_subdirectory_in(const UniqueFd& directory, std::string_view name) {
  return open_subdirectory_of(directory.get(), name);
}

StatusOr<std::vector<std::string>> plain_files_in(const UniqueFd& held) {
  return names_in(held.get(),
                  [](const struct stat& info, const char*) { return S_ISREG(info.st_mode); });
}

StatusOr<std::vector<std::string>> subdirectories_here() {
  int current = current_directory_held();
  if (current < 0) return Status::from_errno(kListing, ".");
  // The directory as entered, opened for reading: what holds it may only
  // stand for it.
  UniqueFd held(::openat(current, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held.valid()) return Status::from_errno(kListing, ".");
  return names_in(held.get(), [](const struct stat& info, const char* name) {
    return name[0] != '.' && S_ISDIR(info.st_mode);
  });
}

std::optional<FileStamp> file_stamp_in(const UniqueFd& directory, std::string_view name) {
  struct stat info {};
  if (::fstatat(directory.get(), std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return stamp_of(info);
}

}  // namespace dos
