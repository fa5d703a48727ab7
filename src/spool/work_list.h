// The work list "x.ok" of a site directory: the names of its execute files,
// one per line, stored as the name followed by CR CR LF.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace talmail {

class WorkList {
 public:
  // Takes up a work list left over in the current directory by a run that
  // ended before it could remove it; it is read once, here.
  WorkList();
  // False when a work list left over could not be read: its names are not
  // known, so listing them again would log their mail twice.
  bool known() const { return known_; }

  // 1 when a line of the work list begins with `fname`.
  int xqtdone(std::string_view fname) const;
  // Appends `fname`; a failure is reported, and the name is then not listed.
  // Each entry is on disk when the call returns; the file stays open for the
  // next one until the list goes out of scope.
  void add_ok(std::string_view fname);

 private:
  std::set<std::string, std::less<>> lines_;
  dos::File appender_;
  bool known_ = true;
};

}  // namespace talmail
