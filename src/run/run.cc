/*
 * Returns 0 once help or version is answered, else start-up's code or that of the phases.
 */
#include "run/run.h"

#include "run/startup.h"

namespace talmail {

int Run::operator()() {
  if (answered_help_or_version(argc_, argv_)) return 0;
  if (std::optional<int> end = start_up()) return *end;
  return run_phases();
}

}  // namespace talmail
