// A small Waffle board for runs of the built program.  Drive C is the
// directory "c" of a TempTree, so the top of the tree lies outside every
// drive: a run that strays there, or writes where it should not, shows in
// snapshot().  The mail log is the bare name "mailadm" in the start
// directory: records are appended, and the rewrite is left out (the path has
// no drive), so the scan's output stands alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace testing_support {

inline constexpr const char* kBanner = "marlix: TALMAIL V1.41\n";
inline constexpr const char* kStamp = "DD-MMM-YYYY HH:MM";

class Bbs {
 public:
  Bbs() {
    write("waffle/static", "node: mybox\nalias: mbx\nspool: c:\\spool\nwaffle: c:\\waffle\n");
    tree.mkdir("c/waffle/admin");
    config("whole\n");
    sites("");
  }

  TempTree tree;

  std::string drive_root() const { return tree.path("c"); }

  // Files below the drive root, as stored on the host.
  void write(const std::string& relative, const std::string& bytes) const {
    tree.write("c/" + relative, bytes);
  }
  std::string read(const std::string& relative) const { return tree.read("c/" + relative); }
  bool exists(const std::string& relative) const { return tree.exists("c/" + relative); }

  // The configuration file c:\talmail.cfg; `counttype` is its third line as
  // stored, line end included or not.
  void config(const std::string& counttype, const std::string& site_list = "sites") const {
    write("talmail.cfg", site_list + "\nmailadm\n" + counttype);
  }
  void sites(const std::string& lines) const { write("spool/sites", lines); }

  // A mail job of `site`: the execute file `job` asks for mail to
  // `recipient` carried by the data file `data` (an 8.3 base name whose digits
  // form the fragment), which holds `content`.
  void mail(const std::string& site, const std::string& job, const std::string& data,
            const std::string& recipient, const std::string& content) const {
    execute_file(site, job, data, recipient);
    write("spool/" + site + "/" + data + ".D", content);
  }
  // Only the execute file of such a job.
  void execute_file(const std::string& site, const std::string& job, const std::string& data,
                    const std::string& recipient) const {
    write("spool/" + site + "/" + job,
          crlf("U uucp hub\nF D." + data + "\nC rmail " + recipient + "\n"));
  }

  std::map<std::string, std::string> env(std::optional<std::string> mrxdebug = {}) const {
    std::map<std::string, std::string> vars = {{"TALMAIL_DRIVE_C", drive_root()},
                                               {"WAFFLE", "c:\\waffle\\static"}};
    if (mrxdebug) vars["MRXDEBUG"] = *mrxdebug;
    return vars;
  }

  RunResult run(const std::map<std::string, std::string>& vars,
                const std::vector<std::string>& args = {"talmail.cfg"}) const {
    return run_talmail(args, drive_root(), vars);
  }
  RunResult run(bool sdb = false) const { return run(sdb ? env("1") : env()); }

  std::string mail_log() const { return mask_dates(read("mailadm")); }
  std::string error_log() const { return mask_dates(read("waffle/admin/talmail")); }

  // Every file of the whole tree with its bytes, to show what a run touched.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
      std::string relative = std::filesystem::relative(entry.path(), tree.root()).string();
      files[relative] = entry.is_regular_file() ? tree.read(relative) : "<dir>";
    }
    return files;
  }
};

// The settings echo of the board as Bbs() sets it up.
inline std::string settings_echo(const std::string& counttype = "whole") {
  return std::string(kBanner) +
         "Site List File:  <sites>\n"
         "Maillogfile:     <mailadm>\n"
         "Mail counttype:  <" +
         counttype +
         ">\n"
         "Spooldirectory:  <c:\\spool>\n"
         "Admindirectory:  <c:\\waffle\\admin>\n"
         "Site-Aliase:     <mybox mbx>\n\n";
}

// A whole run's standard output around what the walk printed.
inline std::string console(const std::string& walk, bool mail_logged, bool sdb = false,
                           const std::string& counttype = "whole") {
  std::string text = settings_echo(counttype);
  if (sdb) text += "Before \"work(boxlistfile);\"\n";
  text += walk;
  if (sdb) text += "Behind \"work(boxlistfile);\"\n";
  text += mail_logged ? "You did not specify the drive in argument 1 for TALMAIL !\n"
                        "=> drive:\\path\\file     e.g. 'c:\\waffle\\admin\\mailadm'\n\n"
                      : "Now new email was found, no maillogfile reorganisation needed.\n\n";
  return text + "\n";
}

// Error-log entries as stored, date stamps masked.
inline std::string entries(std::initializer_list<std::string> messages) {
  std::string text;
  for (const std::string& message : messages)
    text += std::string(kStamp) + " -- " + message + "\n";
  return crlf(text);
}

// A record line as stored, date stamp masked.
inline std::string record(const std::string& site, const std::string& to, const std::string& from,
                          int64_t length) {
  return crlf(std::string(kStamp) + " Site: " + site + ", To: " + to + ", From: " + from +
              ", Len: " + std::to_string(length) + "\n");
}

// The console echo of a record.
inline std::string echo(const std::string& site, const std::string& to, const std::string& from,
                        int64_t length) {
  return "Site: >" + site + "<, To: >" + to + "<, From: >" + from + "<, Len: >" +
         std::to_string(length) + "<\n";
}

}  // namespace testing_support
