// A small Waffle board for whole runs of the built program, and the texts
// such runs write.  Header-only, so that test files can use it without a
// support source of their own.
#pragma once

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/captured_output.h"
#include "support/temp_tree.h"

namespace testing_support {

inline constexpr const char* kBanner = "marlix: TALMAIL V1.41\n";

// "05-Mar-1994 09:12 Site: <site>, To: <to>, From: <from>, Len: <length>\n"
inline std::string record_text(const std::string& to, int64_t length,
                               const std::string& from = "hub!karl",
                               const std::string& site = "hubnode") {
  return "05-Mar-1994 09:12 Site: " + site + ", To: " + to + ", From: " + from +
         ", Len: " + std::to_string(length) + "\n";
}

// The console echo of the record that record_text() gives.
inline std::string echo_text(const std::string& to, int64_t length,
                             const std::string& from = "hub!karl",
                             const std::string& site = "hubnode") {
  return "Site: >" + site + "<, To: >" + to + "<, From: >" + from + "<, Len: >" +
         std::to_string(length) + "<\n";
}

using Totals = std::vector<std::pair<std::string, int64_t>>;

// The summary block with the users' totals in the given order.
inline std::string block_text(const Totals& totals) {
  std::string block = "\nAmount:________05-Mar-1994 09:13\n";
  for (const auto& [user, sum] : totals) {
    block += "Total:   To: " + user + ", Sum: " + std::to_string(sum) + "\n";
  }
  return block + "\n";
}

// Error-log entries with masked date stamps, as stored.
inline std::string errlog_text(const std::vector<std::string>& messages) {
  std::string entries;
  for (const std::string& message : messages)
    entries += "DD-MMM-YYYY HH:MM -- " + message + "\n";
  return crlf(entries);
}

// Text as the board's log files store it, date stamps masked: what
// Board::log() gives back.
inline std::string masked(const std::string& text) {
  return mask_dates(crlf(text));
}

// The settings echo of the board as Board() sets it up, with the mail log and
// the count type as configured.
inline std::string settings_echo(const std::string& mail_log = "c:\\waffle\\admin\\mailadm",
                                 const std::string& count_type = "whole") {
  return std::string(kBanner) + "Site List File:  <sites>\nMaillogfile:     <" + mail_log +
         ">\nMail counttype:  <" + count_type +
         ">\n"
         "Spooldirectory:  <c:\\spool>\n"
         "Admindirectory:  <c:\\waffle\\admin>\n"
         "Site-Aliase:     <mybox mbx>\n\n";
}

// A whole run's console output on a board with the bare mail log (see
// Board::use_bare_mail_log()), around what the walk printed.
inline std::string bare_log_console(const std::string& walk, bool mail_logged, bool sdb = false,
                                    const std::string& count_type = "whole") {
  std::string text = settings_echo("mailadm", count_type);
  if (sdb) text += "Before \"work(boxlistfile);\"\n";
  text += walk;
  if (sdb) text += "Behind \"work(boxlistfile);\"\n";
  text += mail_logged ? "You did not specify the drive in argument 1 for TALMAIL !\n"
                        "=> drive:\\path\\file     e.g. 'c:\\waffle\\admin\\mailadm'\n\n"
                      : "Now new email was found, no maillogfile reorganisation needed.\n\n";
  return text + "\n";
}

// A board in a scratch tree that drive C maps to: the configuration file
// c:\talmail.cfg, the static file c:\waffle\static (node mybox, alias mbx),
// the admin directory c:\waffle\admin with mail log and error log, and the
// spool c:\spool with its site list "sites".  Drive C is the directory "c"
// of a larger tree, so that a run that strays above it, or writes where it
// should not, shows in top.snapshot().
class Board {
 public:
  static constexpr const char* kMailLog = "waffle/admin/mailadm";
  static constexpr const char* kErrorLog = "waffle/admin/talmail";

  Board() {
    tree.mkdir("waffle/admin");
    tree.mkdir("spool");
    set_spool("c:\\spool");
    tree.write("talmail.cfg", "sites\nc:\\waffle\\admin\\mailadm\nwhole\n");
    set_sites({});
  }

  void set_spool(const std::string& spool) const {
    tree.write("waffle/static",
               "node: mybox\nalias: mbx\nspool: " + spool + "\nwaffle: c:\\waffle\n");
  }
  void set_mail_log(const std::string& path) const { set_config_line(1, path + "\n"); }
  // The configuration's third line as stored, line end included or not.
  void set_count_type(const std::string& line) const { set_config_line(2, line); }
  // The bare name "mailadm" as the mail log, in the start directory as it is
  // now: records are appended and the rewrite is left out (the path has no
  // drive), so that a scan's output stands alone.  log() reads it there.
  void use_bare_mail_log() {
    set_mail_log("mailadm");
    log_file_ = start.empty() ? "mailadm" : start + "/mailadm";
  }
  void set_sites(const std::vector<std::string>& sites) const {
    std::string list;
    for (const std::string& site : sites)
      list += site + "\n";
    tree.write("spool/sites", list);
  }

  // An execute file spool/<site>/<job> asking rmail for `to`, whose F line
  // names "D.<data>": the data file's fragment runs from the first digit of
  // `data`.
  void add_execute_file(const std::string& site, const std::string& job, const std::string& data,
                        const std::string& to) const {
    tree.write("spool/" + site + "/" + job,
               crlf("U uucp hub\nF D." + data + "\nC rmail " + to + "\n"));
  }
  // Such a job with its data file "<data>.D", which holds `content`.
  void add_job(const std::string& site, const std::string& job, const std::string& data,
               const std::string& to, const std::string& content) const {
    add_execute_file(site, job, data, to);
    tree.write("spool/" + site + "/" + data + ".D", content);
  }

  // One mail job in spool/<site>: x<number>.x asking rmail for `to`, and its
  // data file b<number>.d of exactly `length` bytes, sent by `from`.
  void add_mail(const std::string& site, int number, const std::string& to, const std::string& from,
                int64_t length) const {
    std::string data = "From " + from + "\n\n";
    if (static_cast<int64_t>(data.size()) > length) throw std::invalid_argument("mail too short");
    data.append(static_cast<std::size_t>(length) - data.size(), 'x');
    add_execute_file(site, job_name(number, "x", ".x"), job_name(number, "B", ""), to);
    tree.write(job_path(site, number, "b", ".d"), data);
  }

  // A job whose data file the search lists but nobody can open: a directory
  // under the data file's name in capitals shadows the file.
  void add_unreadable_mail(const std::string& site, int number, const std::string& to) const {
    add_execute_file(site, job_name(number, "x", ".x"), job_name(number, "B", ""), to);
    tree.write(job_path(site, number, "b", ".d"), "From nobody\n\n");
    tree.mkdir(job_path(site, number, "B", ".D"));
  }

  RunResult run() const { return run_program(TALMAIL_BINARY, args, tree.path(start), env); }
  // The run as the user nobody, real and effective (setpriv), in the test's
  // own group, from a copy of the program that any user can run wherever
  // the build tree lies.  The test must give that user what the run needs
  // of the tree.
  RunResult run_as_nobody() const {
    // Beside the board, not in it: what the run leaves is all the tree holds.
    std::string copy = programs_.path("talmail");
    if (!std::filesystem::exists(copy)) {
      std::filesystem::permissions(programs_.root(), std::filesystem::perms(0755));
      std::filesystem::copy_file(TALMAIL_BINARY, copy);
      std::filesystem::permissions(copy, std::filesystem::perms(0755));
    }
    std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=" + std::to_string(::getegid()),
                                          "--clear-groups", copy};
    as_nobody.insert(as_nobody.end(), args.begin(), args.end());
    return run_program(kSetpriv, as_nobody, tree.path(start), env);
  }
  static constexpr const char* kSetpriv = "/usr/bin/setpriv";

  // The mail log (see use_bare_mail_log()) and the error log, date stamps
  // masked.
  std::string log() const { return mask_dates(tree.read(log_file_)); }
  std::string errlog() const { return mask_dates(tree.read(kErrorLog)); }

  TempTree top;             // holds drive C; no drive reaches what else lies here
  TempTree tree{top, "c"};  // drive C
  std::vector<std::string> args = {"c:\\talmail.cfg"};
  std::string start;  // start directory below the tree's root
  // The run's whole environment.
  std::map<std::string, std::string> env = {{"TALMAIL_DRIVE_C", tree.root()},
                                            {"WAFFLE", "c:\\waffle\\static"}};

 private:
  TempTree programs_;  // the copy of the program for runs as another user

  static std::string job_name(int number, const char* prefix, const char* extension) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%04d%s", prefix, number, extension);
    return name;
  }
  static std::string job_path(const std::string& site, int number, const char* prefix,
                              const char* extension) {
    return "spool/" + site + "/" + job_name(number, prefix, extension);
  }
  // Replaces line `index` (from 0) of the configuration file, line end
  // included, by `text`.
  void set_config_line(std::size_t index, const std::string& text) const {
    std::string config = tree.read("talmail.cfg");
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i)
      start = config.find('\n', start) + 1;
    std::size_t end = config.find('\n', start);
    end = end == std::string::npos ? config.size() : end + 1;
    tree.write("talmail.cfg", config.replace(start, end - start, text));
  }

  std::string log_file_ = kMailLog;
};

}  // namespace testing_support
