// Whether the node delivers its waiting jobs before talmail has counted
// them: uucico's run-uuxqt setting, and the cron jobs that start uuxqt.
// Delivered uncounted, a mail is lost to the count for good.

#include "ctl/cron_uuxqt.h"
#include "ctl/node_files.h"
#include "ctl/setup_checkers.h"
#include "ctl/uucp_config.h"
#include "platform/console.h"

namespace talmail::ctl {
namespace {

constexpr const char* kDeliveredFirst = "delivering the waiting jobs before talmail counts them";
constexpr const char* kUnitDelivers =
    "talmail-uuxqt.service runs uuxqt after each count that went well";
// What the package ships in place of the cron job of Debian's uucp.
constexpr const char* kCronReplacement = "/usr/share/doc/talmail/examples/linux-uucp/uucp.cron";

// The node's path and, when it lies elsewhere on this host, the host's.
Finding finding_of(std::string item, const std::string& path, const std::string& host) {
  Finding finding;
  finding.item = std::move(item);
  finding.value = path;
  if (host != path) finding.host_path = host;
  return finding;
}

Finding uucp_config_finding(const std::string& given) {
  std::string path = given.empty() ? kUucpConfig : given;
  std::string host = given.empty() ? on_node(kUucpConfig) : given;
  Finding finding = finding_of("UUCP configuration", path, host);
  dos::StatusOr<RunUuxqt> setting = read_run_uuxqt(host);
  if (!setting.ok() && setting.status().error() == ENOENT) {
    set_problem(finding,
                std::string("not there: uucico runs uuxqt after its calls, ") + kDeliveredFirst,
                "create " + path +
                    " with the line \"run-uuxqt never\", or name the node's configuration with "
                    "--uucp-config; " +
                    kUnitDelivers);
  } else if (!setting.ok()) {
    set_warning(finding,
                "cannot be read: " + dos::file_error_text(setting.status().error()) +
                    "; whether uucico delivers the jobs before talmail counts them is not known",
                "run the check as the uucp user, or give it read access to " + host);
  } else if (setting->never()) {
    finding.found = "run-uuxqt " + setting->value + " (line " + std::to_string(setting->line) +
                    "): uucico leaves the jobs it receives waiting for the count";
  } else if (setting->line == 0) {
    set_problem(
        finding,
        std::string("no run-uuxqt line: uucico runs uuxqt after its calls, ") + kDeliveredFirst,
        "add the line \"run-uuxqt never\" to " + path + "; " + kUnitDelivers);
  } else {
    std::string line = std::to_string(setting->line);
    std::string value = setting->value.empty() ? "without a value" : setting->value;
    set_problem(finding,
                "run-uuxqt " + value + " (line " + line + "): uucico runs uuxqt after its calls, " +
                    kDeliveredFirst,
                "make line " + line + " of " + path + " \"run-uuxqt never\"; " + kUnitDelivers);
  }
  return finding;
}

// A script that cron starts is changed where the cron job names it, and
// Debian's uudemon.hr, which the package uucp keeps, not at all.
std::string fix_of(const UuxqtStart& start) {
  if (!start.in_cron_table() && start.place.file.ends_with("/uudemon.hr")) {
    return "replace " + start.job.text() + " by the line of " + kCronReplacement +
           ", which runs uudemon.hr without its uuxqt; " + kUnitDelivers;
  }
  return "remove line " + std::to_string(start.place.line) + " of " + start.place.file +
         ", or start uuxqt there only after a count that went well (talmail ... && uuxqt); " +
         kUnitDelivers;
}

void cron_findings(std::vector<Finding>& findings) {
  CronLook look = look_at_cron();
  for (const UuxqtStart& start : look.uuxqt) {
    Finding finding =
        finding_of("cron", start.place.text(),
                   on_node(start.place.file) + " line " + std::to_string(start.place.line));
    std::string found = "runs uuxqt (\"" + start.line + "\")";
    if (!start.in_cron_table()) found += " when cron runs " + start.job.text();
    set_problem(finding, found + ", " + kDeliveredFirst, fix_of(start));
    findings.push_back(std::move(finding));
  }
  for (const UnreadFile& unread : look.unread) {
    Finding finding = finding_of("cron", unread.file, on_node(unread.file));
    std::string found = "cannot be read: " + dos::file_error_text(unread.status.error());
    if (!unread.started_by.file.empty()) found += " (started by " + unread.started_by.text() + ")";
    set_warning(finding, found + "; whether it starts uuxqt before a count is not known",
                "run the check as root or as the uucp user, or give that user read access to " +
                    unread.status.path());
    findings.push_back(std::move(finding));
  }
  if (!look.uuxqt.empty()) return;
  Finding finding;
  finding.item = "cron";
  finding.value = std::string(kSystemCrontab) + ", " + kCronDirectory;
  finding.found = counted(look.tables, "cron table") + " and " + counted(look.scripts, "script") +
                  " that they start, read: none starts uuxqt before a count";
  findings.push_back(std::move(finding));
}

}  // namespace

void check_delivery(const std::string& uucp_config, std::vector<Finding>& findings) {
  findings.push_back(uucp_config_finding(uucp_config));
  cron_findings(findings);
}

}  // namespace talmail::ctl
