// The spool layout that TALMAIL_SPOOL_LAYOUT names.
#include "ctl/setup_checkers.h"

#include "platform/console.h"

namespace talmail::ctl {

// Adds one finding when the variable is set and none when it is not.
void check_layout(const BoardSetup& setup, std::vector<Finding>& findings) {
  // Unset, the board's own layout goes without saying.
  if (!dos::getenv(kLayoutVariable.data())) return;
  Finding finding;
  finding.item = "spool layout";
  // Must be asked before setup.layout is used: for an unknown name read_board_setup puts kBoard
  // there, which would pass here as a valid choice. The value shown is therefore the one from the
  // environment.
  if (!setup.layout_known) {
    finding.value = setup.layout_value;
    set_problem(finding,
                "from " + std::string(kLayoutVariable) +
                    ", names no spool layout: the run stops before it reads anything",
                "leave " + std::string(kLayoutVariable) +
                    " unset, or set it to board (the board's own layout) or taylor (a Taylor "
                    "UUCP spool)");
  } else {
    finding.value = layout_name(setup.layout);
    // Names the layout's files as well, so that a reader can compare them with what lies in the
    // spool.
    finding.found = "from " + std::string(kLayoutVariable) +
                    (setup.layout == LayoutKind::kTaylor
                         ? ": a Taylor UUCP spool, jobs in X./ and data files in D./ below each "
                           "system's directory"
                         : ": the board's own layout, *.X and *.D in each site directory");
  }
  findings.push_back(std::move(finding));
}

}  // namespace talmail::ctl
