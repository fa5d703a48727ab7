// Runs one command and reports its wall time and peak memory.
//
//   talmail_measure [--uid N --gid N] [--cwd DIR] [--out FILE] -- CMD [ARG...]
//
// Prints "<wall seconds> <max resident KiB> <exit code>" on one line.  The
// command's standard output and error go to FILE (default /dev/null), its
// input comes from /dev/null.  --uid and --gid run it as that user: a root
// benchmark drops its rights so that unreadable files stay unreadable.

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
  long uid = -1;
  long gid = -1;
  std::string cwd;
  std::string out = "/dev/null";
  std::vector<char*> command;
};

[[noreturn]] void usage() {
  std::fprintf(
      stderr,
      "usage: talmail_measure [--uid N --gid N] [--cwd DIR] [--out FILE] -- CMD [ARG...]\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    std::string_view key = argv[i];
    if (key == "--") break;
    if (i + 1 >= argc) usage();
    const char* value = argv[++i];
    if (key == "--uid") {
      options.uid = std::strtol(value, nullptr, 10);
    } else if (key == "--gid") {
      options.gid = std::strtol(value, nullptr, 10);
    } else if (key == "--cwd") {
      options.cwd = value;
    } else if (key == "--out") {
      options.out = value;
    } else {
      usage();
    }
  }
  for (++i; i < argc; ++i)
    options.command.push_back(argv[i]);
  if (options.command.empty()) usage();
  options.command.push_back(nullptr);
  return options;
}

[[noreturn]] void child(const Options& options) {
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open(options.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  if (options.gid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(options.gid) != 0))
    ::_exit(126);
  if (options.uid >= 0 && ::setuid(options.uid) != 0) ::_exit(126);
  ::execvp(options.command[0], options.command.data());
  ::_exit(127);
}

double seconds(const timespec& t) {
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  std::fflush(stdout);
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 1;
  }
  if (pid == 0) child(options);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 1;
    }
  }
  timespec end{};
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.6f %ld %d\n", seconds(end) - seconds(start), usage.ru_maxrss, code);
  return 0;
}
