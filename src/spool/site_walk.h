// The walk over the site list: each listed site directory below the spool
// directory is entered, scanned and left again.
#pragma once

#include <string_view>

namespace talmail {

// Runs in the spool directory and returns there; ends the process (status -1)
// when it cannot get back to it.
void work(std::string_view boxfile);

// The site name of a site list line: the text before the first "#", up to
// its first blank.
std::string_view site_name(std::string_view line);

}  // namespace talmail
