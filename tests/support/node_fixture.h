// A Linux node for whole runs of the built programs, named by host paths
// alone: its configuration file, a Taylor UUCP spool, its site list and the
// directory of its mail log, all in one scratch tree.  Header-only, as
// run_fixture.h is.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/captured_output.h"
#include "support/temp_tree.h"

namespace testing_support {

// The tree: etc/talmail.conf (layout taylor, node larch, alias larch.uucp),
// etc/sites naming the system hub, the spool spool/ with hub's X./ and D./,
// and lib/, the mail log's directory, where the runs start.  No drive
// variable, no WAFFLE: C: is the host root.
class Node {
 public:
  static constexpr const char* kConfig = "etc/talmail.conf";
  static constexpr const char* kMailLog = "lib/mailadm";
  static constexpr const char* kErrorLog = "lib/talmail";
  static constexpr const char* kMail = "From: Joe <joe@far>\n\nhello\n";  // 27 bytes

  Node() {
    tree.write("etc/sites", "hub\n");
    tree.mkdir("spool/hub/X.");
    tree.mkdir("spool/hub/D.");
    tree.mkdir("lib");
    set_config("");
    // The node's own UUCP files, which check reads, as a node that counts
    // before it delivers keeps them; never the host's.
    tree.write("root/etc/uucp/config", "run-uuxqt never\n");
    env["TALMAILCTL_ROOT"] = tree.path("root");
  }

  // The configuration file with the tree's paths and `more` lines behind
  // them; "{dir}" in `more` stands for the tree's root.
  void set_config(
      const std::string& more,
      const std::string& node_lines = "node = \"larch\"\nalias = [\"larch.uucp\"]\n") const {
    std::string text = "# The node larch.\nlayout = \"taylor\"\nspool = \"" + tree.path("spool") +
                       "/\"\nsites = \"" + tree.path("etc/sites") + "\"\nlog = \"" +
                       tree.path(kMailLog) + "\"\n" + node_lines + more;
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
      text.replace(at, 5, tree.root());
    tree.write(kConfig, text);
  }

  // The job X.hubN<number> asking rmail for `to`, and its data file of
  // `content`.
  void add_mail(const std::string& number, const std::string& to,
                const std::string& content = kMail) const {
    tree.write("spool/hub/X./X.hubN" + number,
               "U uucp hub\nF D.hubN" + number + "\nC rmail " + to + "\n");
    tree.write("spool/hub/D./D.hubN" + number, content);
  }

  RunResult run() const { return run_talmail({"--config", tree.path(kConfig)}, start(), env); }
  RunResult ctl(std::vector<std::string> args) const {
    args.insert(args.begin() + 1, {"--config", tree.path(kConfig)});
    return run_program(TALMAILCTL_BINARY, args, start(), env);
  }
  std::string start() const { return tree.path("lib"); }

  TempTree tree;
  // The runs' whole environment.
  std::map<std::string, std::string> env = {{"TALMAIL_EXIT", "unix"}};
};

}  // namespace testing_support
