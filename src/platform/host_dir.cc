#include "platform/host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <unordered_map>

namespace dos {
namespace {

struct Listing {
  timespec mtime{};
  ino_t inode = 0;
  std::unordered_map<std::string, std::string> by_upper;  // first host name in byte order
};

std::map<std::string, Listing>& listings() {
  static std::map<std::string, Listing> cache;
  return cache;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The cached listing of `directory`, read afresh when the directory changed
// or when `fresh_wanted` says so.
const Listing* current_listing(const std::string& directory, bool fresh_wanted) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
  auto& cache = listings();
  auto it = cache.find(directory);
  if (!fresh_wanted && it != cache.end() && same_time(it->second.mtime, info.st_mtim) &&
      it->second.inode == info.st_ino) {
    return &it->second;
  }
  std::vector<HostEntry> entries;
  if (!list_entries(directory, entries)) return nullptr;
  Listing fresh;
  fresh.mtime = info.st_mtim;
  fresh.inode = info.st_ino;
  for (const HostEntry& entry : entries)
    fresh.by_upper.emplace(upper_case(entry.name), entry.name);
  return &(cache[directory] = std::move(fresh));
}

}  // namespace

std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string parent_of(const std::string& host_path) {
  std::size_t cut = host_path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return host_path.substr(0, cut);
}

std::optional<std::string> find_entry(const std::string& directory, std::string_view component) {
  std::string exact = directory;
  if (exact.back() != '/') exact += '/';
  exact += component;
  struct stat info {};
  if (::lstat(exact.c_str(), &info) == 0) return std::string(component);
  std::string wanted = upper_case(component);
  // A directory's time stamp may not change when a file appears in the same
  // clock tick as the listing was read; a name that is missing is therefore
  // looked for once more in a fresh listing before it counts as absent.
  for (bool fresh_wanted : {false, true}) {
    const Listing* listing = current_listing(directory, fresh_wanted);
    if (!listing) return std::nullopt;
    auto it = listing->by_upper.find(wanted);
    if (it != listing->by_upper.end()) return it->second;
  }
  return std::nullopt;
}

bool list_entries(const std::string& directory, std::vector<HostEntry>& entries) {
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(directory.c_str()));
  if (!dir) return false;
  entries.clear();
  int dir_fd = ::dirfd(dir.get());
  errno = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool plain = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      plain = ::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISREG(info.st_mode);
    }
    entries.push_back({std::string(name), plain});
    // Only a failing readdir may end the listing, not a failed stat above.
    errno = 0;
  }
  if (errno != 0) return false;
  std::sort(entries.begin(), entries.end(),
            [](const HostEntry& a, const HostEntry& b) { return a.name < b.name; });
  return true;
}

void forget_listing(const std::string& directory) {
  listings().erase(directory);
}

void forget_listings() {
  listings().clear();
}

}  // namespace dos
