// Who owns the mail log and the files beside it, against the user that is
// to run talmail, and who may read them: the run's refusal asked ahead of
// it, for that user whoever runs the check.
#include <optional>
#include <string_view>
#include <utility>

#include "board/file_names.h"
#include "board/log_owner.h"
#include "board/places.h"
#include "ctl/run_user.h"
#include "ctl/setup_checkers.h"
#include "platform/console.h"
#include "platform/file_ops.h"
#include "platform/ownership.h"

namespace talmail::ctl {
namespace {

// What stands in the way of the run, as the run's refusal names it.
std::string refusal_text(const ForeignFile& file, const std::string& user) {
  std::string owner = dos::user_name(file.owner);
  std::string start = "the run as " + user + " would refuse: ";
  switch (file.kind) {
    case ForeignFile::Kind::kLog:
      // Leaves the switch for the return at the end, which thus serves the log itself.
      break;
    case ForeignFile::Kind::kBeside:
      return start + "this file beside the log belongs to " + owner;
    case ForeignFile::Kind::kDirectory:
      return start + "the log is not made yet, and its directory belongs to " + owner;
  }
  return start + "the log belongs to " + owner;
}

// Adds one finding when the user is unknown or owns everything, and otherwise one for each file
// that belongs to somebody else.
void add_owner_findings(const LogPlace& place, const RunUser& user,
                        std::vector<Finding>& findings) {
  Finding finding;
  finding.item = "run user";
  finding.value = user.name;
  // Without an id there is no owner to compare the files with, so the check of them ends here.
  if (!user.id) {
    set_problem(finding, "no such user (" + user.source + ")",
                "name the user that runs talmail with --as");
    findings.push_back(std::move(finding));
    return;
  }
  std::vector<ForeignFile> foreign = files_of_others(place, *user.id);
  if (foreign.empty()) {
    finding.found = "owns the mail log and the files beside it (" + user.source + ")";
    findings.push_back(std::move(finding));
    return;
  }
  for (const ForeignFile& file : foreign) {
    Finding each = finding_at("run user " + user.name, file.path, look_at(file.path));
    set_problem(each, refusal_text(file, user.name) + " (" + user.source + ")",
                owner_fix(file, *user.id));
    findings.push_back(std::move(each));
  }
}

// Others have nothing to read there.  (A lock file that others may open is
// the lock's own problem.)
void add_mode_findings(const LogPlace& place, std::vector<Finding>& findings) {
  struct Kept {
    std::string_view name;
    // Closes the sentence of the warning with what the file would give away.
    const char* what;
  };
  for (const Kept& kept : {Kept{place.name, "the volumes and senders of all"},
                           Kept{kCountedJobsName, "the jobs of every mail counted"}}) {
    std::string path = beside_log(place, kept.name);
    dos::EntryFacts facts = dos::entry_facts(path);
    // Octal 07 picks the permissions of others: 0644 & 07 is 4 and is reported, 0640 & 07 is 0 and
    // is not. A file that is missing or not plain is passed over as well.
    if (facts.kind != dos::FileKind::kPlain || (facts.permissions & 07) == 0) continue;
    PathLook where = look_at(path);
    Finding finding = finding_at("file mode", path, where);
    set_warning(finding,
                "mode " + dos::mode_text(facts.permissions) + ": every local user may read it, " +
                    kept.what,
                "chmod 640 " + where.host);
    findings.push_back(std::move(finding));
  }
}

// Looks at the mode that files still to be made will get, whereas add_mode_findings looks at files
// that already exist. An unset variable adds nothing.
void add_new_file_mode_finding(std::vector<Finding>& findings) {
  std::optional<std::string> value = dos::getenv(dos::kFileModeVariable);
  if (!value) return;
  Finding finding;
  finding.item = dos::kFileModeVariable;
  finding.value = *value;
  std::optional<unsigned> mode = dos::file_mode_named(*value);
  // No value means that the text cannot be taken as a mode, so this test must come before *mode is
  // used.
  if (!mode) {
    set_problem(finding, "no file mode: the run refuses to start",
                "set it to three octal digits, the owner reading and writing, such as 0640, or "
                "unset it");
  } else if ((*mode & 07) != 0) {
    // The same test as for existing files: 0664 leaves 4 for others and is warned about, 0660
    // leaves 0.
    set_warning(
        finding,
        "mode " + dos::mode_text(*mode) + ": every local user may read the files a run makes",
        "set it to 0640, or unset it");
  } else {
    finding.found = "the files a run makes get mode " + dos::mode_text(*mode);
  }
  findings.push_back(std::move(finding));
}

}  // namespace

// The mode variable is judged first, because it needs no log; the owners and modes need the log's
// place.
std::vector<Finding> check_owners(const BoardSetup& setup, const std::string& as) {
  std::vector<Finding> findings;
  add_new_file_mode_finding(findings);
  LogPlace place = log_place(setup.settings.outlogfile);
  // Ends without a finding of its own, since check_mail_log already reports an unreachable
  // directory and a reserved name.
  if (!place.found || has_reserved_name(setup.settings.outlogfile)) return findings;
  add_owner_findings(place, run_user(as, setup.layout), findings);
  add_mode_findings(place, findings);
  return findings;
}

}  // namespace talmail::ctl
