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

#include "spool/layout_setting.h"
#include "spool/work_list.h"

namespace talmail {

// Notes the job `name` of `site` before its record is appended (see
// below); false when the note could not be stored.
using JobNoter = std::function<bool(std::string_view site, std::string_view name)>;

// Runs in the spool directory and returns there; ends the process (status -1)
// when it cannot get back to it.  The spool is read in `layout`; the jobs
// `left_out` are not taken, and in a layout of work lists in memory each
// job is noted with `note_job` before its record.
void work(std::string_view boxfile, LayoutKind layout = LayoutKind::kBoard, SiteJobs left_out = {},
          const JobNoter& note_job = {});

// A run whose work lists live in memory leaves none behind when it is
// killed during its walk, and the next run would find the jobs that it
// logged still in the spool and count them again.  So in that layout each
// job is noted in the lock file's walk note before its record is appended,
// the note synced: "job", the log's length before the record, the site and
// the execute file, one line each.  A noted job was logged when the log
// reaches beyond that length, once a torn record has been cut off.
constexpr std::string_view kJobNote = "job ";

// The jobs that the interrupted walk of the note `note` logged into a log
// now `log_length` bytes long; `lines` receives their lines, which this
// walk's note carries on, so that a walk killed in its turn leaves them to
// the next run too.
// The note line of a job whose record is appended to a log of
// `log_length` bytes.
std::string job_note_line(int64_t log_length, std::string_view site, std::string_view name);

SiteJobs jobs_logged_before(std::string_view note, int64_t log_length, std::string& lines);

// The execute-file reader as the run reports it, with the run's local
// names: 1 for a mail job, else 0; a file that could not be opened or read
// is reported, and its `touser` is then "FILEERROR!".
int mailtype(std::string_view filename, std::string& touser, std::string& datfile);

}  // namespace talmail
