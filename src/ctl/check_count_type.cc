// The count type: the whole data file, or the body alone.
#include "ctl/setup_checkers.h"

#include "platform/ascii_case.h"

namespace talmail::ctl {

void check_count_type(const BoardSetup& setup, std::vector<Finding>& findings) {
  const std::string& type = setup.settings.counttype;
  Finding finding;
  finding.item = "count type";
  finding.value = type;
  if (setup.body_only) {
    finding.found = "\"body\" or \"BODY\" in it: each mail counts with its body alone";
  } else {
    // Set before the case test, which builds its warning on this text.
    finding.found = "no \"body\" or \"BODY\" in it: each mail counts with its whole data file";
    // Reached only when the exact spellings are absent. "Body" leaves body_only false but matches
    // once in upper case, so a likely slip gets a warning; a type without the word in any case
    // passes.
    if (dos::upper_case(type).find("BODY") != std::string::npos) {
      set_warning(finding, finding.found + " (\"Body\" and other mixed cases do not count)",
                  "write \"body\" in line 3 of the configuration file to count the body alone");
    }
  }
  findings.push_back(std::move(finding));
}

}  // namespace talmail::ctl
