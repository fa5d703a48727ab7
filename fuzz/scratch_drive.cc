/*
 * Maps one temporary tree as a drive for the whole process and gives each input a new ScanRun on
 * it.
 */
#include "scratch_drive.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fuzzing {

const testing_support::TempTree& scratch_drive() {
  // Statics are destroyed in reverse order, so the DriveScope goes before the tree whose root it
  // was given.
  static const testing_support::TempTree tree;
  // The host working directory stays: libFuzzer writes into it.
  static const testing_support::DriveScope drive(tree.root(),
                                                 std::filesystem::current_path().string());
  return tree;
}

testing_support::ScanRun& start_input() {
  static std::optional<testing_support::ScanRun> run;
  scratch_drive().remove("errlog");
  // References handed out by the previous call dangle from here on.
  run.reset();
  run.emplace();
  run->reporter.set_errlogfile("C:\\errlog");
  return *run;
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

}  // namespace fuzzing
