// A scratch directory tree mapped as drive C for the fuzz targets, made once
// per process and removed at its end.
#pragma once

#include <string>
#include <string_view>

namespace fuzzing {

class ScratchDrive {
 public:
  ScratchDrive();
  ~ScratchDrive();
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;

  // The host path of a file or directory given relative to the drive root.
  std::string host(std::string_view relative) const;
  // Writes `bytes` exactly as given, creating parent directories, and makes
  // the platform forget what it knew of the directory.
  void write(std::string_view relative, std::string_view bytes) const;
  std::string read(std::string_view relative) const;
  bool exists(std::string_view relative) const;
  void remove(std::string_view relative) const;

 private:
  std::string root_;
};

// Ends the process with `what` on the error output when `holds` is false, so
// that libFuzzer keeps the input.
void require(bool holds, const char* what);
#define FUZZ_REQUIRE(condition) ::fuzzing::require((condition), #condition)

// The bytes as a text-mode reader sees them: without carriage returns.
std::string without_cr(std::string_view bytes);

// The drive of the fuzz target, with the error log of the run state pointed
// into it (it is emptied before each input, so that it cannot fill the disk).
const ScratchDrive& scratch_drive();
void reset_error_log();

}  // namespace fuzzing
