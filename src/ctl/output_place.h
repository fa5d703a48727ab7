// Where a file that talmailctl writes may go: never in the place of a file
// that a run reads or writes, nor anywhere under the spool directory, where
// it would take the place of a job, or be taken for one.  Every command that
// writes a file asks here before it writes.
#pragma once

#include <optional>
#include <string>

#include "ctl/command.h"

namespace talmail::ctl {

// What a command knows of the board it writes beside.
struct OutputBoard {
  std::string log;        // the mail log, a DOS or a host path
  std::string config;     // the configuration file; empty when none was given
  std::string site_list;  // as the configuration's first line writes it
  // A node's configuration file, which names the spool and the error log in
  // place of WAFFLE's static file; none for the board's.
  const NodeConfig* node = nullptr;
};

// Why `output`, a DOS or a host path, may not be written (exit code 1, the
// line naming the path, where it leads and the file or directory it would
// hit); none when it may.
std::optional<Failure> refused_output(const std::string& output, const OutputBoard& board);

}  // namespace talmail::ctl
