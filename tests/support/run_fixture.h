// A small Waffle board for whole-run tests, and the mail log lines that the
// tests expect.  Header-only, so that test files can use it without a
// support source of their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_tree.h"

namespace testing_support {

// "05-Mar-1994 09:12 Site: <site>, To: <to>, From: <from>, Len: <length>\n"
inline std::string record_text(const std::string& to, int64_t length,
                               const std::string& from = "hub!karl",
                               const std::string& site = "hubnode") {
  return "05-Mar-1994 09:12 Site: " + site + ", To: " + to + ", From: " + from +
         ", Len: " + std::to_string(length) + "\n";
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

// A board in a scratch tree that drive C maps to: the configuration file
// c:\talmail.cfg, the static file c:\waffle\static (node mybox, alias mbx),
// the admin directory c:\waffle\admin with mail log and error log, and the
// spool c:\spool with its site list "sites".
class Board {
 public:
  static constexpr const char* kMailLog = "waffle/admin/mailadm";
  static constexpr const char* kErrorLog = "waffle/admin/talmail";

  Board() {
    tree.mkdir("waffle/admin");
    tree.mkdir("spool");
    set_spool("c:\\spool");
    set_mail_log("c:\\waffle\\admin\\mailadm");
    set_sites({});
  }

  void set_spool(const std::string& spool) const {
    tree.write("waffle/static",
               "node: mybox\nalias: mbx\nspool: " + spool + "\nwaffle: c:\\waffle\n");
  }
  void set_mail_log(const std::string& path) const {
    tree.write("talmail.cfg", "sites\n" + path + "\nwhole\n");
  }
  void set_sites(const std::vector<std::string>& sites) const {
    std::string list;
    for (const std::string& site : sites)
      list += site + "\n";
    tree.write("spool/sites", list);
  }

  // One mail job in spool/<site>: X<number>.X asking rmail for `to`, and its
  // data file B<number>.D of exactly `length` bytes, sent by `from`.
  void add_mail(const std::string& site, int number, const std::string& to, const std::string& from,
                int64_t length) const {
    std::string data = "From " + from + "\n\n";
    if (static_cast<int64_t>(data.size()) > length) throw std::invalid_argument("mail too short");
    data.append(static_cast<std::size_t>(length) - data.size(), 'x');
    add_job(site, number, to);
    tree.write(job_path(site, number, "b", ".d"), data);
  }

  // A job whose data file the search lists but nobody can open: a directory
  // under the data file's name in capitals shadows the file.
  void add_unreadable_mail(const std::string& site, int number, const std::string& to) const {
    add_job(site, number, to);
    tree.write(job_path(site, number, "b", ".d"), "From nobody\n\n");
    tree.mkdir(job_path(site, number, "B", ".D"));
  }

  RunResult run() const {
    std::map<std::string, std::string> environment = env;
    environment.emplace("TALMAIL_DRIVE_C", tree.root());
    environment.emplace("WAFFLE", "c:\\waffle\\static");
    return run_talmail(args, tree.path(start), environment);
  }

  std::string log() const { return mask_dates(tree.read(kMailLog)); }
  std::string errlog() const { return mask_dates(tree.read(kErrorLog)); }

  TempTree tree;
  std::vector<std::string> args = {"c:\\talmail.cfg"};
  std::string start;                       // start directory below the tree's root
  std::map<std::string, std::string> env;  // more of the run's environment

 private:
  static std::string job_path(const std::string& site, int number, const char* prefix,
                              const char* extension) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%04d%s", prefix, number, extension);
    return "spool/" + site + "/" + name;
  }
  void add_job(const std::string& site, int number, const std::string& to) const {
    char fline[32];
    std::snprintf(fline, sizeof fline, "F D.B%04d\n", number);
    tree.write(job_path(site, number, "x", ".x"), std::string(fline) + "C rmail " + to + "\n");
  }
};

}  // namespace testing_support
