// WAFFLE, the static file it names, and the four settings the run takes
// from it.
#include "ctl/setup_checkers.h"

#include "ctl/path_look.h"
#include "platform/console.h"

namespace talmail::ctl {
namespace {

using Result = StaticLookup::Result;

// One finding for one key of the static file. A failed read is told apart from a missing line,
// since the advice differs: check the disk, or add the line. For the key "spool" with the example
// "c:\waffle\spool", the advice is to add "spool: c:\waffle\spool"; `without` ends the problem
// text with what the run loses.
Finding setting_finding(const std::string& key, const StaticLookup& lookup,
                        const std::string& example, const std::string& without) {
  Finding finding;
  finding.item = key;
  if (lookup.result == Result::kFound) {
    finding.value = lookup.value;
    finding.found = "found";
  } else if (lookup.result == Result::kNotRead) {
    set_problem(finding, "the static file cannot be read: " + lookup.status.file_reason(),
                "check the disk; copy the static file anew");
  } else {
    set_problem(finding, "the static file has no " + key + ": line; " + without,
                "add the line \"" + key + ": " + example + "\", the key in the first column");
  }
  return finding;
}

// C: is the host root, since TALMAIL_DRIVE_C is not set, and the static
// file is not where that puts it: most likely the board's drive is not
// mapped, the cause of everything that fails behind it.
void blame_default_drive(std::vector<Finding>& findings, const std::string& tried) {
  for (Finding& drive : findings) {
    // The drives' findings must already be in the list when this runs; without one for drive C:
    // nothing is changed.
    if (drive.item != "drive C:") continue;
    // The new text is built from the old drive.found before the call, so what was already found
    // about the drive stays in front.
    set_problem(drive,
                drive.found + ", and WAFFLE's static file is not at " + tried +
                    ": the board's drive is not mapped",
                "set TALMAIL_DRIVE_C to the host directory that is the board's C:");
  }
}

}  // namespace

// WAFFLE and the static file; then its four settings.
bool check_static_file(const BoardSetup& setup, std::vector<Finding>& findings) {
  // The node lookup stands for the static file as a whole: its result tells whether WAFFLE is set
  // and the file opens and reads. False leaves the four settings unreported; true does not say
  // that they were found.
  const StaticLookup& first = setup.node;
  Finding waffle;
  waffle.item = "WAFFLE";
  if (first.result == Result::kNoWaffle) {
    set_problem(waffle, "not set: the run stops after the banner",
                "set WAFFLE to the static file's DOS path, e.g. c:\\waffle\\system\\static");
    findings.push_back(std::move(waffle));
    return false;
  }
  PathLook place = look_at(first.path);
  waffle = finding_at("WAFFLE", first.path, place);
  if (first.result == Result::kNotOpened) {
    std::string why = place.why.empty() ? first.status.file_reason() : place.why;
    std::string fix =
        place.fix.empty() ? "correct WAFFLE, or make the static file readable" : place.fix;
    // Only a missing file on a default drive points at the drive; a file that is there but does
    // not open keeps its own advice.
    if (place.on_default_drive && place.kind == Kind::kMissing) {
      blame_default_drive(findings, waffle.host_path);
      fix = "fix drive C: first";
    }
    set_problem(waffle, "the static file cannot be opened: " + why, fix);
    findings.push_back(std::move(waffle));
    return false;
  }
  if (first.result == Result::kNotRead) {
    set_problem(waffle, "the static file cannot be read: " + first.status.file_reason(),
                "check the disk; copy the static file anew");
    findings.push_back(std::move(waffle));
    return false;
  }
  waffle.found = "the static file, read";
  findings.push_back(std::move(waffle));
  // A static file without a node line still gets here, so each setting is judged by its own
  // lookup.
  findings.push_back(setting_finding("node", setup.node, "NAME",
                                     "without it, mail for the board's own name counts as "
                                     "non-local"));
  findings.push_back(
      setting_finding("alias", setup.alias, "NAMES", "without it, only the node name is local"));
  findings.push_back(
      setting_finding("spool", setup.spool, "c:\\waffle\\spool", "the run stops after the banner"));
  findings.push_back(
      setting_finding("waffle", setup.waffle, "c:\\waffle", "the run stops after the banner"));
  return true;
}

}  // namespace talmail::ctl
