#include "common/run_state.h"

#include "platform/drives.h"

namespace talmail {

void reset_run_state() {
  run_state = RunState();
  dos::reset_drives();
}

}  // namespace talmail
