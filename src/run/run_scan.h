// The run's part of the spool scan: every job the scan finds becomes its
// record in the mail log, its console line, its error-log entry and, with
// enhanced logging, its traces, each in the order the scan finds it.  The
// run alone writes: its work lists are the "x.ok" files on disk in the
// board's layout, and live in memory in a spool of a Unix UUCP.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "spool/job_notes.h"
#include "spool/layout_setting.h"
#include "spool/work_list.h"

namespace talmail {

// Notes `job` before its record is appended (see job_notes.h); false when
// the note could not be stored.
using JobNoter = std::function<bool(const NotedJob& job)>;

// Runs in the spool directory and returns there; ends the process (status -1)
// when it cannot get back to it.  The spool is read in `layout`.  In a
// layout of work lists in memory, the jobs that `notes` names as counted
// are not taken, and each job is noted with `note_job` before its record.
void work(std::string_view boxfile, LayoutKind layout = LayoutKind::kBoard,
          JobNotes* notes = nullptr, const JobNoter& note_job = {});

// The execute-file reader as the run reports it, with the run's local
// names: 1 for a mail job, else 0; a file that could not be opened or read
// is reported, and its `touser` is then "FILEERROR!".
int mailtype(std::string_view filename, std::string& touser, std::string& datfile);

}  // namespace talmail
