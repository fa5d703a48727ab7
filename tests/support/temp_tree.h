// Scratch directory trees for tests, and a runner for the built program.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const;

  // Writes `bytes` exactly as given, creating parent directories.
  void write(const std::string& relative, const std::string& bytes) const;
  void mkdir(const std::string& relative) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  // Names in one directory, sorted.
  std::vector<std::string> list(const std::string& relative) const;

 private:
  std::string root_;
};

// Maps drive C to `root`, makes `cwd` the host working directory and reloads
// the drive table; restores both when it goes out of scope.
class DriveScope {
 public:
  DriveScope(const std::string& root, const std::string& cwd,
             const std::map<char, std::string>& more_drives = {});
  ~DriveScope();

 private:
  std::string old_cwd_;
  std::vector<std::string> set_names_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `binary` with `args` in host directory `cwd` and exactly the
// environment `env`.
RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& cwd, const std::map<std::string, std::string>& env);
// The same for the talmail binary.
RunResult run_talmail(const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env);

// Replaces every date stamp like "05-Mar-1996 09:07" by "DD-MMM-YYYY HH:MM".
std::string mask_dates(const std::string& text);

// Text-mode bytes: every "\n" as "\r\n".
std::string crlf(const std::string& text);

}  // namespace testing_support
