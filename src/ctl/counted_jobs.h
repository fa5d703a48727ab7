// The jobs that earlier runs counted and that the next run leaves out, read
// from the database beside the mail log as the run reads them: in a layout
// whose work lists live in memory, only it tells a counted job from a new
// one.
#pragma once

#include <optional>
#include <string>

#include "board/setup.h"
#include "counted/job_database.h"

namespace talmail::ctl {

struct CountedJobsLook {
  // None in the board's layout, before the first run made it, or when it
  // could not be opened.
  std::optional<JobDatabase> database;
  // Why it could not be opened, naming the file and its host path; empty
  // when it was (or there is none to open).
  std::string error;
  std::string fix;  // what the sysop can do about it
  CountedJobs* jobs() { return database ? &*database : nullptr; }
  int64_t met() const { return database ? database->met() : 0; }
};

// Read from the start directory, where the mail log's path is taken from.
CountedJobsLook counted_jobs(const BoardSetup& setup);

}  // namespace talmail::ctl
