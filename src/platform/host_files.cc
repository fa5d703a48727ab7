#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_dir.h"
#include "platform/unique_fd.h"

namespace dos {

std::optional<std::string> find_beside(const std::string& host_file, std::string_view name) {
  std::string directory = parent_of(host_file);
  struct stat info {};
  std::optional<std::string> found = find_entry(directory, name, info);
  if (!found) return std::nullopt;
  return directory == "/" ? "/" + *found : directory + "/" + *found;
}

bool is_plain_file(const std::string& host_path) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) != 0) return false;
  if (S_ISREG(info.st_mode)) return true;
  errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  return false;
}

bool write_whole(const std::string& host_path, std::string_view content) {
  // A name of this process alone; O_EXCL keeps it off any file that exists.
  std::string temporary = host_path + ".tmp" + std::to_string(::getpid());
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) return false;
  bool stored = write_all(fd.get(), content) && ::fsync(fd.get()) == 0;
  int error = errno;
  if (!fd.close() && stored) {
    stored = false;
    error = errno;
  }
  if (stored && ::rename(temporary.c_str(), host_path.c_str()) == 0) return true;
  if (stored) error = errno;
  ::unlink(temporary.c_str());
  errno = error;
  return false;
}

}  // namespace dos
