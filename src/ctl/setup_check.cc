#include "ctl/setup_check.h"

#include <algorithm>

#include "ctl/setup_checkers.h"
#include "platform/drives.h"
#include "platform/file_ops.h"

namespace talmail::ctl {

bool SetupCheck::usable() const {
  return std::none_of(findings.begin(), findings.end(),
                      [](const Finding& f) { return f.verdict == Verdict::kProblem; });
}

bool SetupCheck::complete() const {
  return usable() && std::none_of(findings.begin(), findings.end(),
                                  [](const Finding& f) { return f.verdict == Verdict::kWarning; });
}

namespace {

// When the drive map is the cause, the findings that fail behind it name
// it rather than their own fixes.
void root_cause_first(std::vector<Finding>& findings) {
  auto drive = std::find_if(findings.begin(), findings.end(), [](const Finding& f) {
    return f.item == "drive C:" && f.verdict == Verdict::kProblem;
  });
  if (drive == findings.end()) return;
  for (Finding& finding : findings) {
    if (finding.on_default_drive && finding.verdict == Verdict::kProblem) {
      finding.fix = "fix drive C: first";
    }
  }
}

}  // namespace

SetupCheck check_setup(const std::string& config, bool node, const std::string& as,
                       const std::string& uucp_config) {
  SetupCheck check;
  std::vector<Finding>& findings = check.findings;
  BoardSetup setup = read_board_setup(config, node);
  // Where the run would stop at once, relative paths mean nothing.
  if (!check_drives(findings)) return check;
  if (setup.layout_known && spool_layout(setup.layout).delivered_by_uuxqt()) {
    check_delivery(uucp_config, findings);
  }
  std::optional<SpoolPlace> spool;
  if (node) {
    if (!check_node_config(config, setup, findings)) {
      show_host_paths(findings);
      return check;
    }
    spool = check_spool(setup, findings);
    check_admin_directory(setup, findings);
  } else {
    check_layout(setup, findings);
    if (check_static_file(setup, findings)) {
      if (setup.spool.result == StaticLookup::Result::kFound) spool = check_spool(setup, findings);
      if (setup.waffle.result == StaticLookup::Result::kFound) {
        check_admin_directory(setup, findings);
      }
    }
    check_config_file(config, setup, findings);
    if (setup.config != ConfigRead::kRead) {
      root_cause_first(findings);
      return check;
    }
  }
  // The mail log's path is taken from the start directory, the site list's
  // from the spool directory, which the scan of the sites enters: the log is
  // looked at first and shown after the sites.
  std::vector<Finding> log = check_mail_log(setup, check.log_shape);
  std::string log_host;
  if (dos::file_kind(setup.settings.outlogfile) == dos::FileKind::kPlain) {
    log_host = dos::host_path_of(setup.settings.outlogfile).value_or("");
  }
  CountedJobsLook counted = counted_jobs(setup);
  std::vector<Finding> sites = check_site_list(setup, spool, log_host, counted);
  findings.insert(findings.end(), sites.begin(), sites.end());
  findings.insert(findings.end(), log.begin(), log.end());
  std::vector<Finding> owners = check_owners(setup, as);
  findings.insert(findings.end(), owners.begin(), owners.end());
  check_count_type(setup, findings);
  root_cause_first(findings);
  if (node) show_host_paths(findings);
  return check;
}

std::string fix_line(const Finding& finding) {
  std::string line = finding.item;
  if (!finding.value.empty()) line += " " + finding.value;
  if (line.back() != ':') line += ':';
  return line + " " + finding.found + ": " + finding.fix;
}

}  // namespace talmail::ctl
