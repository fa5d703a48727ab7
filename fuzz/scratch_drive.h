// The scratch tree that the fuzz targets map as drive C, made once per
// process and removed at its end, and what the targets share besides.
#pragma once

#include <string>
#include <string_view>

#include "support/scan_run.h"
#include "support/temp_tree.h"

namespace fuzzing {

const testing_support::TempTree& scratch_drive();

// A fresh run of the spool scan for the next input, with the error log
// pointed into the drive and emptied, so that it cannot fill the disk; it
// lasts until the next call.
testing_support::ScanRun& start_input();

// Ends the process with `what` on the error output when `holds` is false, so
// that libFuzzer keeps the input.
void require(bool holds, const char* what);
#define FUZZ_REQUIRE(condition) ::fuzzing::require((condition), #condition)

// The bytes as a text-mode reader sees them: without carriage returns.
std::string without_cr(std::string_view bytes);

}  // namespace fuzzing
