#include "spool/site_walk.h"

#include <string>

#include "common/line_scan.h"
#include "common/run_state.h"
#include "diag/errlog.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/text_file.h"
#include "spool/site_scan.h"

namespace talmail {

std::string_view site_name(std::string_view line) {
  line = line.substr(0, line.find('#'));
  return line.substr(0, line.find(' '));
}

SiteList::SiteList(std::string_view boxfile) : file_(dos::File::open(boxfile, "r")) {
  if (file_.is_open()) length_ = get_file_len(file_);
}

bool SiteList::next(std::string& site) {
  while (is_open() && scan_line(file_, length_, line_)) {
    ++line_number_;
    if (!line_.empty() && line_[0] == '#') continue;
    site = site_name(line_);
    return true;
  }
  return false;
}

void work(std::string_view boxfile) {
  SiteList sites(boxfile);
  if (!sites.is_open()) {
    dos::print("Cound not open sitefile <" + std::string(boxfile) + ">.\n");
    write_errlog_value("WORK: Cannot open sitefile <", boxfile, "> for reading.");
    failed_on_the_way = true;
    return;
  }
  std::string site;
  while (!logbroken && sites.next(site)) {
    if (dos::chdir(site) != 0) {
      int error = dos::last_error();
      dos::print("Could not change to directory: >" + site + "<\n");
      write_errlog_value("WORK: Could not change directory to <", site, ">.");
      dos::perror("chdir()", error);
      failed_on_the_way = true;
      continue;
    }
    if (sdb) {
      dos::print("Changing to spool directory: <" + site + ">\n");
      write_errlog_value("WORK: Changing to spool directory <", site, ">.", ErrlogEntry::kTrace);
    }
    work_in_spooldir(site);
    if (dos::chdir("..") != 0) {
      dos::print("Could not return to spool directory...\n");
      dos::print("Fatal error....\n");
      write_errlog("WORK: Fatal error: cannot change back to main spool.");
      dos::exit(-1);
    }
  }
  if (sites.read_error() != 0) {
    dos::print("Sorry, could not read sitefile <" + std::string(boxfile) + ">: " +
               dos::error_text(sites.read_error()) + ", the sites after it are not scanned.\n");
    write_errlog_value("WORK: Cannot read sitefile <", boxfile, ">.");
    failed_on_the_way = true;
  }
}

}  // namespace talmail
