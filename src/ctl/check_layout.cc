// The spool layout that TALMAIL_SPOOL_LAYOUT names.
#include "ctl/setup_checkers.h"

#include "platform/console.h"

namespace talmail::ctl {

// Adds a finding only when the layout variable is set: a problem when setup.layout_known is false,
// otherwise the chosen layout's name and description, so a caller that gets nothing knows the
// variable is unset.
void check_layout(const BoardSetup& setup, std::vector<Finding>& findings) {
  // Unset, the board's own layout goes without saying.
  if (!dos::getenv(kLayoutVariable.data())) return;
  Finding finding;
  finding.item = "spool layout";
  if (!setup.layout_known) {
    finding.value = setup.layout_value;
    set_problem(
        finding,
        "from " + std::string(kLayoutVariable) +
            ", names no spool layout: the run stops before it reads anything",
        "leave " + std::string(kLayoutVariable) + " unset, or set it to " + layout_values_text());
  } else {
    // Looked up only on this branch, where setup.layout_known vouches for setup.layout.
    const SpoolLayout& layout = spool_layout(setup.layout);
    finding.value = layout.name();
    finding.found = "from " + std::string(kLayoutVariable) + ": " +
                    std::string(layout.what_it_is()) + ", " + std::string(layout.where_jobs_lie());
  }
  findings.push_back(std::move(finding));
}

}  // namespace talmail::ctl
