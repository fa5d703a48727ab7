#include "platform/host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/name_order.h"

namespace dos {
namespace {

constexpr std::size_t kListingsKept = 4;

struct Listing {
  timespec mtime{};
  ino_t inode = 0;
  timespec read_at{};  // when the directory was read, on the clock of file times
  std::vector<HostEntry> entries;
  // Upper-cased name to the first host name in byte order; built once a
  // listing has been searched often enough to pay for it.
  std::unordered_map<std::string, std::string> by_upper;
  bool indexed = false;
  int searches = 0;
};

// A run looks up a name or two in most directories (the work list of a
// site); only the resolver's walks of many names need the index.
constexpr int kSearchesBeforeIndex = 8;

std::map<std::string, Listing>& listings() {
  static std::map<std::string, Listing> cache;
  return cache;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// In byte order of the names, each entry moved once.
void sort_by_name(std::vector<HostEntry>& entries) {
  std::vector<std::size_t> order = byte_order(
      entries.size(), [&entries](std::size_t i) { return std::string_view(entries[i].name); });
  std::vector<HostEntry> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order)
    sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

bool read_entries(const std::string& directory, std::vector<HostEntry>& entries) {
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
  sort_by_name(entries);
  return true;
}

// A directory's time stamp moves on in clock ticks: a change made in the tick
// in which the listing was read may leave it as it was.  Such a listing is
// read again before a name counts as missing.
bool may_have_missed_a_change(const Listing& listing) {
  return !before(listing.mtime, listing.read_at);
}

Listing* current_listing(const std::string& directory, bool fresh_wanted) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return nullptr;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return nullptr;
  }
  auto& cache = listings();
  auto it = cache.find(directory);
  if (it != cache.end()) {
    Listing& cached = it->second;
    bool unchanged = same_time(cached.mtime, info.st_mtim) && cached.inode == info.st_ino;
    if (unchanged && !(fresh_wanted && may_have_missed_a_change(cached))) return &cached;
    cache.erase(it);
  }
  Listing fresh;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &fresh.read_at);
  if (!read_entries(directory, fresh.entries)) return nullptr;
  fresh.mtime = info.st_mtim;
  fresh.inode = info.st_ino;
  // A walk needs the listings of a site directory and of the few above it;
  // keeping every site's listing would grow with the whole spool.
  if (cache.size() >= kListingsKept) cache.clear();
  return &(cache[directory] = std::move(fresh));
}

bool upper_case_equals(std::string_view name, std::string_view upper) {
  return name.size() == upper.size() &&
         std::equal(name.begin(), name.end(), upper.begin(),
                    [](char c, char wanted) { return upper_case(c) == wanted; });
}

const std::string* find_in(Listing& listing, const std::string& upper) {
  if (!listing.indexed && ++listing.searches <= kSearchesBeforeIndex) {
    for (const HostEntry& entry : listing.entries) {
      if (upper_case_equals(entry.name, upper)) return &entry.name;
    }
    return nullptr;
  }
  if (!listing.indexed) {
    for (const HostEntry& entry : listing.entries) {
      listing.by_upper.emplace(upper_case(entry.name), entry.name);
    }
    listing.indexed = true;
  }
  auto it = listing.by_upper.find(upper);
  return it == listing.by_upper.end() ? nullptr : &it->second;
}

}  // namespace

std::string parent_of(const std::string& host_path) {
  std::size_t cut = host_path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return host_path.substr(0, cut);
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t done = ::write(fd, content.data(), content.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    content.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

std::optional<FileStamp> stamp_of(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
  return FileStamp{
      static_cast<int64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
      static_cast<int64_t>(info.st_mtim.tv_sec) * kNanosecondsPerSecond + info.st_mtim.tv_nsec};
}

std::string identity_of(const struct stat& info) {
  // The inode alone: the files compared lie in one directory, and a file
  // system that comes back after a power cut may come back on another device.
  return std::to_string(info.st_ino);
}

std::optional<std::string> find_entry(const std::string& directory, std::string_view component,
                                      struct stat& info) {
  std::string path = directory;
  if (path.back() != '/') path += '/';
  std::size_t name_at = path.size();
  path += component;
  if (::lstat(path.c_str(), &info) == 0) return std::string(component);
  // Only a name that is known to be missing may be created anew; a look-up
  // that failed (no free handle, an unreadable directory) is no answer.
  if (errno != ENOENT) return std::nullopt;
  std::string wanted = upper_case(component);
  for (bool fresh_wanted : {false, true}) {
    Listing* listing = current_listing(directory, fresh_wanted);
    if (!listing) return std::nullopt;
    if (const std::string* name = find_in(*listing, wanted)) {
      std::string found = *name;
      path.replace(name_at, std::string::npos, found);
      if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
      return found;
    }
    if (!may_have_missed_a_change(*listing)) break;
  }
  errno = ENOENT;
  return std::nullopt;
}

StatusOr<const std::vector<HostEntry>*> directory_entries(const std::string& directory) {
  Listing* listing = current_listing(directory, true);
  if (!listing) return Status::from_errno("listing", directory);
  return &listing->entries;
}

void forget_listing(const std::string& directory) {
  listings().erase(directory);
}

void forget_listings() {
  listings().clear();
}

}  // namespace dos
