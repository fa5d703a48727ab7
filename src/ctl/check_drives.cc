// The drive map and the working directory, where the run starts.
#include "ctl/setup_checkers.h"

#include "ctl/path_look.h"
#include "platform/console.h"
#include "platform/drives.h"

namespace talmail::ctl {

// False when the working directory lies on no drive.
bool check_drives(std::vector<Finding>& findings) {
  for (const dos::DriveMapping& mapping : dos::drive_map()) {
    Finding finding;
    finding.item = "drive " + drive_name(mapping.drive);
    finding.host_path = mapping.root;
    finding.found = "from " + drive_variable(mapping.drive);
    if (mapping.by_default) {
      finding.found = "the host root, since " + drive_variable(mapping.drive) + " is not set";
    } else if (mapping.setting != mapping.root) {
      finding.found += "=" + mapping.setting;
    }
    if (mapping.root_error != 0) {
      set_note(
          finding,
          finding.found + "; its root cannot be used: " + dos::file_error_text(mapping.root_error),
          "create " + mapping.root + " or correct " + drive_variable(mapping.drive) +
              ": every path on " + drive_name(mapping.drive) + " fails until then");
    }
    findings.push_back(std::move(finding));
  }
  Finding start;
  start.item = "working directory";
  std::string host;
  if (!dos::start_directory_known(host)) {
    start.host_path = host;
    set_problem(start,
                "lies on no drive: the run stops at once, and nothing else is looked at here",
                "start talmail in a directory of the board, or set the TALMAIL_DRIVE_ variable "
                "of its drive (C: for the board's drive C:) to that drive's root");
    findings.push_back(std::move(start));
    return false;
  }
  std::string directory = dos::getcurdir(0).value_or("");
  start.value = drive_name(dos::getdisk()) + "\\" + directory;
  start.host_path = host;
  start.found = "the run starts on drive " + drive_name(dos::getdisk());
  findings.push_back(std::move(start));
  return true;
}

}  // namespace talmail::ctl
