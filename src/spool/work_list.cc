#include "spool/work_list.h"

#include "common/line_scan.h"
#include "diag/errlog.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail {

WorkList::WorkList() {
  dos::File list = dos::File::open("x.ok", "r");
  if (!list.is_open()) return;
  int64_t length = get_file_len(list);
  std::string line;
  while (scan_line(list, length, line))
    lines_.insert(line);
}

int WorkList::xqtdone(std::string_view fname) const {
  auto candidate = lines_.lower_bound(fname);
  return candidate != lines_.end() && candidate->compare(0, fname.size(), fname) == 0 ? 1 : 0;
}

void WorkList::add_ok(std::string_view fname) {
  if (!appender_.is_open()) {
    appender_ = dos::File::open("x.ok", "a");
    if (appender_.is_open()) stored_ = appender_.seek_end();
  }
  std::string entry = appender_.is_open() && !appender_.ends_with_line_end() ? "\n" : "";
  entry += fname;
  entry += "\r\n";
  if (!appender_.is_open() || !appender_.write(entry) || !appender_.flush()) {
    // A half-written entry would join the next name into a name of nobody's.
    if (appender_.is_open()) appender_.truncate(stored_);
    appender_.close();
    dos::print("Could not open X.OK for writing !\n");
    write_errlog("ERROR: Cannot open X.OK for writing.... !");
    return;
  }
  stored_ = appender_.seek_end();
  lines_.emplace(fname);
}

}  // namespace talmail
