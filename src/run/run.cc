#include "run/run.h"

#include "run/startup.h"

namespace talmail {

Run::Run(int argc, char** argv) : argc_(argc), argv_(argv) {
  previous_spool_link_ = install_spool_link({&reporter_, &counth_, &doreorg_, &onlybody_, &alias_});
}

Run::~Run() {
  install_spool_link(previous_spool_link_);
}

int Run::operator()() {
  if (answered_help_or_version(argc_, argv_)) return 0;
  if (std::optional<int> end = start_up()) return *end;
  return run_phases();
}

}  // namespace talmail
