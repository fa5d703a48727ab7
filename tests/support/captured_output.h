// What the program under test writes to its standard output and error: of a
// call within the test process, or of a whole run of the built program.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// An unnamed scratch file that output goes to, read back whole.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  // Everything written to it so far.
  std::string contents() const;

 private:
  int fd_ = -1;
};

// Sends the process's standard output (file descriptor 1, so whatever layer
// writes it) to a scratch file from construction until text() is called.
class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

  // Ends the capture and returns what was written during it.
  std::string text();

 private:
  void restore();
  OutputFile file_;
  int saved_ = -1;  // the standard output from before, -1 once restored
};

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the program `binary` with `args` in host directory `cwd` and exactly
// the environment `env`.
RunResult run_program(const std::string& binary, const std::vector<std::string>& args,
                      const std::string& cwd, const std::map<std::string, std::string>& env);
// The same for the talmail binary.
RunResult run_talmail(const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& env);

}  // namespace testing_support
