#include "scratch_drive.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/run_state.h"
#include "diag/errlog.h"

namespace fuzzing {

const testing_support::TempTree& scratch_drive() {
  static const testing_support::TempTree tree;
  // The host working directory stays: libFuzzer writes into it.
  static const testing_support::DriveScope drive(tree.root(),
                                                 std::filesystem::current_path().string());
  return tree;
}

void start_input() {
  scratch_drive().remove("errlog");
  talmail::reset_run_state();
  talmail::set_errlogfile("C:\\errlog");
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
