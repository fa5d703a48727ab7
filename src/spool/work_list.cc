#include "spool/work_list.h"

#include <cerrno>

#include "common/line_scan.h"
#include "common/run_state.h"
#include "diag/errlog.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail {

WorkList::WorkList() {
  dos::File list = dos::File::open("x.ok", "r");
  if (!list.is_open()) {
    // No file, or no plain file, holds no names.
    int error = dos::last_error();
    known_ = error == ENOENT || error == EISDIR || error == EINVAL;
    return;
  }
  int64_t length = get_file_len(list);
  std::string line;
  while (scan_line(list, length, line)) {
    lines_.insert(line);
    left_over_.push_back(line);
  }
  known_ = list.read_error() == 0;
  ends_early_ = known_ && list.tell() < length;
}

int WorkList::xqtdone(std::string_view fname) const {
  auto candidate = lines_.lower_bound(fname);
  return candidate != lines_.end() && candidate->compare(0, fname.size(), fname) == 0 ? 1 : 0;
}

void WorkList::add_ok(std::string_view fname) {
  if (!appender_.is_open()) appender_ = dos::File::open("x.ok", "a");
  if (!appender_.is_open() || !appender_.append_entry(std::string(fname) + "\r\n")) {
    appender_.close();
    dos::print("Could not open X.OK for writing !\n");
    write_errlog("ERROR: Cannot open X.OK for writing.... !");
    failed_on_the_way = true;
    return;
  }
  lines_.emplace(fname);
}

}  // namespace talmail
