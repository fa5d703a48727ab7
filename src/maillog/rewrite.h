// The rewrite of the mail log: every record line first, then one summary
// block with each local user's running total.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talmail {

// The rewrite moves the log to this name in its own directory while it works.
inline constexpr std::string_view kTempName = "tmpmadm.mrx";
// A run holds this file beside the log locked; it keeps the rewrite's note.
inline constexpr std::string_view kLockName = "talmail.lck";

// Runs in the log's directory with the log's bare file name.  1 when the
// rewrite has finished; 0 when it failed, the log's content then again under
// its own name.
int eval_amountfile(std::string_view adminfile);

// A temporary file in `directory` means that a rewrite of `adminfile` did not
// finish; it holds the whole log as it was, so it takes the log's place.
// 1 when there was nothing to do or the log was restored, 0 when restoring
// failed.
int recover_interrupted_rewrite(std::string_view directory, std::string_view adminfile);

}  // namespace talmail
