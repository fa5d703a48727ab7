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
  dos::File list = dos::File::open("x.ok", "a");
  bool written = false;
  if (list.is_open()) {
    int64_t before = list.seek_end();
    std::string entry(fname);
    entry += "\r\n";
    written = list.write(entry) && list.flush();
    // A half-written entry would join the next name into a name of nobody's.
    if (!written) list.truncate(before);
    written = list.close() && written;
  }
  if (!written) {
    dos::print("Could not open X.OK for writing !\n");
    write_errlog("ERROR: Cannot open X.OK for writing.... !");
    return;
  }
  lines_.emplace(fname);
}

}  // namespace talmail
