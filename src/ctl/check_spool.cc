// The spool directory that the run enters, and its lock.
#include "ctl/setup_checkers.h"

#include "ctl/path_look.h"
#include "platform/console.h"

namespace talmail::ctl {

// Returns the place only when the directory is there, and otherwise nullopt with one problem
// finding. On success two findings are added, the directory's and then the lock's; the lock's
// result is not examined here, so a returned place does not mean that the lock is free.
std::optional<SpoolPlace> check_spool(const BoardSetup& setup, std::vector<Finding>& findings) {
  const std::string& spooldir = setup.settings.spooldir;
  std::optional<SpoolPlace> spool = spool_place(spooldir);
  if (!spool) {
    Finding finding;
    finding.item = "spool directory";
    finding.value = spooldir;
    set_problem(finding, "the spool setting has no drive and directory: the run stops",
                "write the spool setting with its drive and directory, e.g. \"spool: "
                "c:\\waffle\\spool\"");
    findings.push_back(std::move(finding));
    return std::nullopt;
  }
  PathLook place = look_at(spool->path);
  Finding finding = finding_at("spool directory", spool->path, place);
  if (place.kind != Kind::kDirectory) {
    set_missing(finding, place,
                "create the spool directory, or correct the spool setting of the static file");
    // Added once set_missing() has worked on the finding, so that the consequence for the run ends
    // the text.
    finding.found += ": the run cannot enter it and ends with 245";
    findings.push_back(std::move(finding));
    return std::nullopt;
  }
  // A node's file names host paths: the drive is the program's own affair.
  finding.found = setup.node_config
                      ? "entered"
                      : "entered as " + spool->directory + " on drive " + drive_name(spool->drive);
  findings.push_back(std::move(finding));
  // Probed only behind both early returns: the lock is looked for in a directory that is known to
  // exist.
  findings.push_back(
      lock_probe("spool lock", spool->path, place.host, "spool directory", false).finding);
  return spool;
}

}  // namespace talmail::ctl
