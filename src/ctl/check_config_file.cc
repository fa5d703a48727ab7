// The configuration file and its three lines.
#include "ctl/setup_checkers.h"

#include "ctl/path_look.h"
#include "platform/console.h"

namespace talmail::ctl {

void check_config_file(const std::string& config, const BoardSetup& setup,
                       std::vector<Finding>& findings) {
  PathLook place = look_at(config);
  Finding finding = finding_at("configuration file", config, place);
  switch (setup.config) {
    case ConfigRead::kRead:
      finding.found = "read";
      break;
    case ConfigRead::kNotOpened:
      set_problem(finding,
                  "cannot be opened: " +
                      (place.why.empty() ? setup.config_failure.file_reason() : place.why),
                  place.fix.empty() ? "give the configuration file's DOS path; a relative path "
                                      "is taken from the working directory"
                                    : place.fix);
      break;
    case ConfigRead::kNotRead:
      set_problem(finding, "cannot be read: " + setup.config_failure.file_reason(),
                  "check the disk; copy the file anew");
      break;
  }
  findings.push_back(std::move(finding));
}

}  // namespace talmail::ctl
