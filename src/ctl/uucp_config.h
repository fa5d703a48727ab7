// What a node's Taylor UUCP configuration file says of delivery: whether
// uucico starts uuxqt itself after a call, which delivers the jobs it
// received before talmail has counted them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace talmail::ctl {

inline constexpr const char* kUucpConfig = "/etc/uucp/config";

struct RunUuxqt {
  // As the last run-uuxqt line writes it; empty when no line does, and
  // uucico then runs uuxqt once after each call.
  std::string value;
  int64_t line = 0;  // of that line; 0 when there is none
  // Whether uucico leaves the jobs waiting.
  bool never() const;
};

// The run-uuxqt setting of the configuration file at `host_path`, read as
// uucico reads it: a "#" starts a comment, a "\" at the end of a line joins
// the next to it, keywords in any letter case.
dos::StatusOr<RunUuxqt> read_run_uuxqt(const std::string& host_path);

}  // namespace talmail::ctl
