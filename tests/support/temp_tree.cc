#include "support/temp_tree.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/drives.h"

namespace fs = std::filesystem;

namespace testing_support {

TempTree::TempTree() {
  std::string pattern = (fs::temp_directory_path() / "talmail-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern).string();
}

TempTree::~TempTree() {
  std::error_code ignored;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

std::string TempTree::path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::write(const std::string& relative, const std::string& bytes) const {
  fs::path target = path(relative);
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void TempTree::mkdir(const std::string& relative) const {
  fs::create_directories(path(relative));
}

std::string TempTree::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TempTree::exists(const std::string& relative) const {
  return fs::exists(fs::symlink_status(path(relative)));
}

std::vector<std::string> TempTree::list(const std::string& relative) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path(relative))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

DriveScope::DriveScope(const std::string& root, const std::string& cwd,
                       const std::map<char, std::string>& more_drives) {
  old_cwd_ = fs::current_path().string();
  ::setenv("TALMAIL_DRIVE_C", root.c_str(), 1);
  set_names_.push_back("TALMAIL_DRIVE_C");
  for (const auto& [letter, drive_root] : more_drives) {
    std::string name = std::string("TALMAIL_DRIVE_") + letter;
    ::setenv(name.c_str(), drive_root.c_str(), 1);
    set_names_.push_back(name);
  }
  fs::current_path(cwd);
  dos::reset_drives();
}

DriveScope::~DriveScope() {
  for (const std::string& name : set_names_)
    ::unsetenv(name.c_str());
  std::error_code ignored;
  fs::current_path(old_cwd_, ignored);
  dos::reset_drives();
}

namespace {

std::string drain(int fd) {
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, got);
  return bytes;
}

}  // namespace

RunResult run_talmail(const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env) {
  return run_program(TALMAIL_BINARY, args, cwd, env);
}

RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& cwd, const std::map<std::string, std::string>& env) {
  std::string out_file = (fs::temp_directory_path() / "talmail-out-XXXXXX").string();
  std::string err_file = (fs::temp_directory_path() / "talmail-err-XXXXXX").string();
  int out_fd = ::mkstemp(out_file.data());
  int err_fd = ::mkstemp(err_file.data());
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env)
      env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : env_text)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = {binary};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  RunResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::lseek(out_fd, 0, SEEK_SET);
  ::lseek(err_fd, 0, SEEK_SET);
  result.out = drain(out_fd);
  result.err = drain(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  ::unlink(out_file.c_str());
  ::unlink(err_file.c_str());
  return result;
}

std::string mask_dates(const std::string& text) {
  static const std::regex stamp(
      "[0-3][0-9]-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{4} "
      "[0-2][0-9]:[0-5][0-9]");
  return std::regex_replace(text, stamp, "DD-MMM-YYYY HH:MM");
}

std::string crlf(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

}  // namespace testing_support
