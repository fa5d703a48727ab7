/*
 * Collects output in unlinked scratch files, either by pointing descriptor 1 of this process at
 * one or by giving a child process one each for output and error. Files, unlike pipes, never fill
 * up and block the writer, so a run can simply be waited for and read afterwards.
 */
#include "support/captured_output.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_support {

OutputFile::OutputFile() {
  std::string name = (std::filesystem::temp_directory_path() / "talmail-out-XXXXXX").string();
  // mkostemp() writes the final name over the X's, and the unlink that follows leaves the file
  // alive only through its descriptor, so nothing stays behind even after a crash.
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("mkostemp failed");
  ::unlink(name.c_str());
}

OutputFile::~OutputFile() {
  ::close(fd_);
}

std::string OutputFile::contents() const {
  std::string bytes;
  char buffer[4096];
  off_t offset = 0;
  ssize_t got;
  // pread() keeps its own offset; a plain read() would move the one shared with the duplicated
  // descriptors and so the place of the next write.
  while ((got = ::pread(fd_, buffer, sizeof buffer, offset)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  if (got < 0) throw std::runtime_error("reading captured output failed");
  return bytes;
}

CapturedStdout::CapturedStdout() {
  // Text still buffered from before the capture must go to the old output first.
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  if (saved_ < 0 || ::dup2(file_.fd(), STDOUT_FILENO) < 0) {
    throw std::runtime_error("redirecting standard output failed");
  }
}

CapturedStdout::~CapturedStdout() {
  restore();
}

std::string CapturedStdout::text() {
  restore();
  return file_.contents();
}

void CapturedStdout::restore() {
  // Lets the destructor follow text() without restoring twice.
  if (saved_ < 0) return;
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  saved_ = -1;
}

RunResult run_talmail(const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env) {
  return run_program(TALMAIL_BINARY, args, cwd, env);
}

RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& cwd, const std::map<std::string, std::string>& env) {
  OutputFile out;
  OutputFile err;
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out.fd(), 1);
    ::dup2(err.fd(), 2);
    int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::dup2(null_fd, 0);
    // _exit() skips the stdio buffers copied by fork(), which exit() would write a second time.
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env)
      env_text.push_back(name + "=" + value);
    // Pointers are taken only once env_text is complete, since its growth could move the strings.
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
  // Death by a signal shows as 128 plus its number, as in a shell: signal 9 gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = out.contents();
  result.err = err.contents();
  return result;
}

}  // namespace testing_support
