// The I/O floor of a spool scan: the least that any program has to do to
// read what TALMAIL reads, measured on the same tree.
//
//   talmail_io_floor [--mail-only] SITE_DIR...
//
// Each site directory is listed once; every execute file (*.x) is opened and
// read whole, and every data file (*.d) is opened and read up to the empty
// line that ends its header.  With --mail-only, only the data files of mail
// jobs are read: the F line of each execute file names its data file, as the
// scan would find it.  Nothing is parsed beyond that and nothing is written.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kExecuteBuffer = 64 * 1024;
constexpr std::size_t kHeaderChunk = 4096;

struct Tally {
  int64_t execute = 0;
  int64_t data = 0;
  int64_t unreadable = 0;
  int64_t bytes = 0;
};

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool has_extension(std::string_view name, char letter) {
  return name.size() >= 2 && name[name.size() - 2] == '.' && upper(name.back()) == letter;
}

// True once the bytes seen so far hold an empty line (CRs do not count, as
// text mode drops them).  `line_start` carries across chunks.
bool header_ends(const char* p, std::size_t n, bool& line_start) {
  std::size_t i = 0;
  while (i < n) {
    if (line_start) {
      while (i < n && p[i] == '\r')
        ++i;
      if (i == n) return false;
      if (p[i] == '\n') return true;
      line_start = false;
    }
    const void* newline = std::memchr(p + i, '\n', n - i);
    if (!newline) return false;
    i = static_cast<std::size_t>(static_cast<const char*>(newline) - p) + 1;
    line_start = true;
  }
  return false;
}

// The data-file fragment of an execute file's F line, upper-cased, when the
// file is a mail job.
std::string mail_fragment(std::string_view text) {
  std::string fragment;
  bool mail = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.find("C rmail") != std::string_view::npos) mail = true;
    if (line.find("F ") == std::string_view::npos || line.size() <= 2) continue;
    std::string_view name = line.substr(2);
    std::size_t digit = name.find_first_of("0123456789");
    if (digit == std::string_view::npos) continue;
    fragment.clear();
    for (char c : name.substr(digit)) {
      if (c != '\r') fragment += upper(c);
    }
    fragment += ".D";
  }
  return mail ? fragment : std::string();
}

// The key under which a data file is found from its fragment.
std::string data_key(std::string_view name) {
  std::size_t digit = name.find_first_of("0123456789");
  std::string key;
  if (digit == std::string_view::npos) return key;
  for (char c : name.substr(digit))
    key += upper(c);
  return key;
}

class Floor {
 public:
  explicit Floor(bool mail_only) : mail_only_(mail_only), execute_(kExecuteBuffer) {}

  bool site(const char* path) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path), &::closedir);
    if (!dir) return false;
    std::vector<std::string> executes;
    std::vector<std::string> datas;
    while (dirent* entry = ::readdir(dir.get())) {
      std::string_view name = entry->d_name;
      if (has_extension(name, 'X')) executes.emplace_back(name);
      if (has_extension(name, 'D')) datas.emplace_back(name);
    }
    int fd = ::dirfd(dir.get());
    std::unordered_map<std::string, std::string> by_key;
    if (mail_only_) {
      for (const std::string& name : datas)
        by_key.emplace(data_key(name), name);
    }
    for (const std::string& name : executes) {
      std::string_view text = read_whole(fd, name);
      if (!mail_only_) continue;
      auto found = by_key.find(mail_fragment(text));
      if (found != by_key.end()) read_header(fd, found->second);
    }
    if (!mail_only_) {
      for (const std::string& name : datas)
        read_header(fd, name);
    }
    return true;
  }

  const Tally& tally() const { return tally_; }

 private:
  std::string_view read_whole(int dir, const std::string& name) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++tally_.unreadable;
      return {};
    }
    ++tally_.execute;
    std::size_t used = 0;
    for (ssize_t got; (got = ::read(fd, execute_.data() + used, execute_.size() - used)) > 0;) {
      used += static_cast<std::size_t>(got);
      if (used == execute_.size()) execute_.resize(2 * execute_.size());
    }
    ::close(fd);
    tally_.bytes += static_cast<int64_t>(used);
    return {execute_.data(), used};
  }

  void read_header(int dir, const std::string& name) {
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++tally_.unreadable;
      return;
    }
    ++tally_.data;
    char chunk[kHeaderChunk];
    bool line_start = true;
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
      tally_.bytes += got;
      if (header_ends(chunk, static_cast<std::size_t>(got), line_start)) break;
    }
    ::close(fd);
  }

  bool mail_only_;
  std::vector<char> execute_;
  Tally tally_;
};

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool mail_only = false;
  if (argc > 1 && std::string_view(argv[1]) == "--mail-only") {
    mail_only = true;
    ++first;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: talmail_io_floor [--mail-only] SITE_DIR...\n");
    return 2;
  }
  Floor floor(mail_only);
  for (int i = first; i < argc; ++i) {
    if (!floor.site(argv[i])) {
      std::fprintf(stderr, "talmail_io_floor: cannot list %s: %s\n", argv[i], std::strerror(errno));
      return 1;
    }
  }
  const Tally& t = floor.tally();
  std::printf("execute=%lld data=%lld unreadable=%lld bytes=%lld\n",
              static_cast<long long>(t.execute), static_cast<long long>(t.data),
              static_cast<long long>(t.unreadable), static_cast<long long>(t.bytes));
  return 0;
}
