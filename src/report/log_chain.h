// A chain of logs read as one history: the archives that took a log's old
// records, oldest first, and the live log last.  Each file's summary block
// closes its running totals, and the next file opens with them: the
// chain's counts are those of one log that held every record, its block
// the last file's, and where two files do not follow on that is said.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/log_tally.h"
#include "report/report.h"

namespace talmail::report {

class LogChain {
 public:
  // The files' tallies are of `range` and its hours; see LogTally.
  explicit LogChain(DateRange range, const ArrivalHours* arrivals = nullptr)
      : tally_(range, arrivals) {}

  // A tally for the next file, which has taken no line yet.
  LogTally fresh() const { return tally_.fresh(); }
  // Where a file of a group ends, taken from the group's tally right after
  // its lines: `name` as the report names it, its running totals, the
  // stamp of its first dated record and the latest of the group so far.
  struct FileEnd {
    std::string name;
    LogTally::Balances balances;
    std::optional<Minute> first;
    std::optional<Minute> last;
  };
  // The end of the file whose lines `group` took last.
  static FileEnd end_of(std::string name, const LogTally& group, std::optional<Minute> first);

  // Adds the tally of the next files, whose lines `group` took one file
  // after the other (LogTally::end_file() between them), and where each
  // of them ended.  A group costs one join of its tables, however many
  // files it holds.
  void add_group(LogTally group, std::vector<FileEnd> ends);

  // The report of the whole chain, named `log`; see LogTally::finish().
  Report finish(std::string log, int64_t top) const;

 private:
  // Notes where the file that ends at `end` does not follow on from the one
  // in front.
  void link(FileEnd end);

  LogTally tally_;
  std::vector<std::string> files_;
  std::vector<ChainBreak> breaks_;
  LogTally::Balances::Map closing_;    // of the last file added
  std::optional<Minute> last_record_;  // the latest of the files added
};

}  // namespace talmail::report
