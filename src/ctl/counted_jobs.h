// The jobs that earlier runs counted and that the next run leaves out, read
// from the mail log's lock file as the run reads them: in a layout whose
// work lists live in memory, only these notes tell a counted job from a new
// one.
#pragma once

#include <string>

#include "ctl/board_setup.h"
#include "spool/job_notes.h"

namespace talmail::ctl {

struct CountedJobs {
  JobNotes notes;
  // Why the notes could not be read, naming the file and its host path;
  // empty when they were (or there are none to read).
  std::string error;
};

// Read from the start directory, where the mail log's path is taken from;
// none in the board's layout, whose work lists say what was counted.
CountedJobs counted_jobs(const BoardSetup& setup);

}  // namespace talmail::ctl
