// The rewrite of the mail log: every record line first, then one summary
// block with each local user's running total.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/file_names.h"
#include "diag/reporter.h"
#include "platform/lock.h"

namespace talmail {

// The summary block as the rewrite writes it: the Amount line of `date`,
// then a Total line for each user and running total, in their order.
std::string summary_block(std::string_view date,
                          const std::vector<std::pair<std::string, int64_t>>& totals);

// Runs in the log's directory with the log's bare file name, with the run's
// lock on the log held in `loglock`, whose note it keeps.  True when the
// rewrite has finished; false when it failed, the log's content then again
// under its own name (or, where even that failed, under the temporary name
// for the next run's recovery).
bool eval_amountfile(std::string_view adminfile, dos::FileLock& loglock, Reporter& reporter);

// A temporary file in `directory` that the lock note claims means that a
// rewrite did not finish; it holds the whole log as it was, so it takes the
// log's place under the noted name.  One that no note claims is nobody's to
// put back: the run is refused.  True when there was nothing to do or the
// log was restored, false when restoring failed or was refused.
bool recover_interrupted_rewrite(std::string_view directory, std::string_view adminfile,
                                 dos::FileLock& loglock, Reporter& reporter);

// What is said of a temporary file in `directory` that no note claims,
// beside the log `adminfile`: the run's refusal and the check's problem.
struct ForeignTrace {
  std::string found;
  std::string fix;
};
ForeignTrace foreign_trace(std::string_view directory, std::string_view adminfile);

}  // namespace talmail
