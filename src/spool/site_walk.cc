/*
 * Reads the site list line by line and cuts each line down to its site name.
 */
#include "spool/site_walk.h"

#include <string>

#include "common/line_scan.h"
#include "platform/text_file.h"

namespace talmail {

std::string_view site_name(std::string_view line) {
  // "alpha x # note" becomes "alpha x " and then "alpha". An empty line or one with a leading
  // blank gives an empty name.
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

}  // namespace talmail
