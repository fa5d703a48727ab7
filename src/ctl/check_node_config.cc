// A node's configuration file, in place of the configuration file and the
// static file: the file itself, the layout, the node's names and its user.
#include "ctl/setup_checkers.h"

#include "platform/console.h"
#include "platform/drives.h"

namespace talmail::ctl {
namespace {

// Turns the outcome of reading a node's configuration file into findings. check_node_config
// reports the file itself and goes on to the layout, the names and the run user only when the file
// was read; its result tells the caller whether it was. show_host_paths is a separate pass that
// puts host paths in place of DOS paths, so it belongs after the texts of the findings are
// complete.
Finding setting(std::string item, std::string value, std::string found) {
  Finding finding;
  finding.item = std::move(item);
  finding.value = std::move(value);
  finding.found = std::move(found);
  return finding;
}

void check_layout_setting(const NodeConfig& node, std::vector<Finding>& findings) {
  Finding layout =
      setting("spool layout", std::string(layout_name(node.layout)), "from the configuration file");
  // Holds a text only when the layout variable is set but the file decides against it, which earns
  // a note and no problem.
  if (std::optional<std::string> overruled = overruled_layout_variable(node)) {
    set_note(
        layout,
        layout.found + "; " + std::string(kLayoutVariable) + " >" + *overruled + "< is left aside",
        "unset " + std::string(kLayoutVariable) + ": with a node's file, the file decides");
  }
  findings.push_back(std::move(layout));
}

}  // namespace

// Returns false only when setup.node_config is empty, and the file's own problem is then the one
// finding added.
bool check_node_config(const std::string& config, const BoardSetup& setup,
                       std::vector<Finding>& findings) {
  Finding file;
  file.item = "configuration file";
  file.value = config;
  if (!setup.node_config) {
    const dos::Status& failed = setup.node_failure;
    // The system's reason alone is the file's own: it could not be read.
    bool unread = failed.reason() == dos::error_text(failed.error());
    set_problem(file, "a node's file (TOML), cannot be used: " + failed.reason(),
                unread ? "give the host path of the node's configuration file, readable by the "
                         "run's user"
                       : "correct what the reason names (an example of the file: "
                         "examples/linux-uucp/talmail.conf)");
    findings.push_back(std::move(file));
    return false;
  }
  const NodeConfig& node = *setup.node_config;
  file.found = "read: a node's file (TOML)";
  findings.push_back(std::move(file));
  check_layout_setting(node, findings);
  findings.push_back(setting("node", node.node, "from " + node.node_source));
  // An alias may be left out, so its absence is an ordinary finding.
  if (node.alias.empty()) {
    findings.push_back(setting("alias", "", "none: only the node name is local"));
  } else {
    findings.push_back(setting("alias", node.alias, "found"));
  }
  if (!node.user.empty()) {
    findings.push_back(setting("run user", node.user, "the user the runs run as"));
  }
  return true;
}

void show_host_paths(std::vector<Finding>& findings) {
  for (Finding& finding : findings) {
    // Only a value with a drive is replaced, so a plain word such as a node's name is left alone
    // in the texts.
    if (!dos::has_drive(finding.value) || finding.host_path.empty()) continue;
    for (std::string* text : {&finding.found, &finding.fix}) {
      // The search goes on behind the host path just put in, so a host path that itself contained
      // the value is not replaced again and the loop comes to an end.
      for (std::size_t at = text->find(finding.value); at != std::string::npos;
           at = text->find(finding.value, at + finding.host_path.size())) {
        text->replace(at, finding.value.size(), finding.host_path);
      }
    }
    // Done after both texts, since the loop still searches for the old value.
    finding.value = std::move(finding.host_path);
    // A string that was moved from has no certain content. Emptied, it also makes a second pass
    // leave this finding alone.
    finding.host_path.clear();
  }
}

}  // namespace talmail::ctl
