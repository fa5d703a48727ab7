#include "scratch_drive.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/run_state.h"
#include "platform/drives.h"

namespace fs = std::filesystem;

namespace fuzzing {

ScratchDrive::ScratchDrive() {
  std::string pattern = (fs::temp_directory_path() / "talmail-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern).string();
  ::setenv("TALMAIL_DRIVE_C", root_.c_str(), 1);
  dos::reset_drives();
}

ScratchDrive::~ScratchDrive() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string ScratchDrive::host(std::string_view relative) const {
  return root_ + "/" + std::string(relative);
}

void ScratchDrive::write(std::string_view relative, std::string_view bytes) const {
  fs::path target = host(relative);
  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
  dos::forget_directory_listings();
}

std::string ScratchDrive::read(std::string_view relative) const {
  std::ifstream in(host(relative), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool ScratchDrive::exists(std::string_view relative) const {
  return fs::exists(fs::symlink_status(host(relative)));
}

void ScratchDrive::remove(std::string_view relative) const {
  std::error_code ignored;
  fs::remove(host(relative), ignored);
  dos::forget_directory_listings();
}

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

std::string without_cr(std::string_view bytes) {
  std::string text(bytes);
  std::erase(text, '\r');
  return text;
}

const ScratchDrive& scratch_drive() {
  static const ScratchDrive drive;
  return drive;
}

void reset_error_log() {
  scratch_drive().remove("errlog");
  talmail::errlogfile = "C:\\errlog";
}

}  // namespace fuzzing
