// The scan of one site directory: every mail job in it becomes one record
// line in the mail log.
#pragma once

#include <string_view>

namespace talmail {

// Runs in the site directory.  0 when the site has no work list, else 1.
int work_in_spooldir(std::string_view site);

}  // namespace talmail
