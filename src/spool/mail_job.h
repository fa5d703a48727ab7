// What the next run will make of one execute file, found by the readers the
// run uses, with nothing written and nothing said: for a view of the jobs
// waiting in a site directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spool/data_file_index.h"
#include "spool/execute_file.h"

namespace talmail {

struct MailJob {
  std::string execute_file;
  ExecuteKind kind = ExecuteKind::kOther;
  int error = 0;         // why an unreadable execute file could not be read
  std::string touser;    // the recipient as the run logs it
  std::string fragment;  // of the data file's name, in capitals, with ".D"
  // The data file the run takes; empty when none matches: the job waits for
  // it and gets no record yet.
  std::string data_file;
  bool data_readable = false;  // false with a data file: a FERR record
  std::string from;
  int64_t length = 0;
};

// In the site directory, whose data files `data_files` lists: the caller
// loads it, and says so when the directory could not be searched.
// `body_only` as the count type says.
MailJob examine_job(std::string_view execute_file, DataFileIndex& data_files, bool body_only);

}  // namespace talmail
