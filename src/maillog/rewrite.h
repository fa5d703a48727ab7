// The rewrite of the mail log: every record line first, then one summary
// block with each local user's running total.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace talmail {

// The rewrite moves the log to this name in its own directory while it works.
inline constexpr std::string_view kTempName = "tmpmadm.mrx";

// Runs in the log's directory with the log's bare file name.  1 when the
// rewrite has finished; 0 when it failed, the log's content then again under
// its own name.
int eval_amountfile(std::string_view adminfile);

// The user and amount of a record line or Total line; false when the line
// names no user (it has no "To: ").
bool get_amount_line(std::string_view line, std::string& user, int64_t& amount);

// A temporary file in `directory` means that a rewrite of `adminfile` did not
// finish; it holds the whole log as it was, so it takes the log's place.
// 1 when there was nothing to do or the log was restored, 0 when restoring
// failed.
int recover_interrupted_rewrite(std::string_view directory, std::string_view adminfile);

}  // namespace talmail
