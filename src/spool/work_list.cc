#include "spool/work_list.h"

#include <cerrno>

#include "common/line_scan.h"
#include "common/run_state.h"
#include "diag/errlog.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

// A drive's colon counts with the separators: "c:X0101.X" is a name in the
// current directory of drive C, which need not be the site directory.
bool holds_a_path(std::string_view line) {
  return line.find_first_of("\\/:") != std::string_view::npos;
}

}  // namespace

WorkLine WorkLineTaker::take(std::string_view line) {
  if (holds_a_path(line)) return WorkLine::kPath;
  return taken_.insert(dos::upper_case(line)).second ? WorkLine::kJob : WorkLine::kTwin;
}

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
    if (!holds_a_path(line)) lines_.insert(dos::upper_case(line));
    left_over_.push_back(line);
  }
  known_ = list.read_error() == 0;
  ends_early_ = known_ && list.tell() < length;
}

int WorkList::xqtdone(std::string_view fname) const {
  std::string name = dos::upper_case(fname);
  auto candidate = lines_.lower_bound(name);
  return candidate != lines_.end() && candidate->compare(0, name.size(), name) == 0 ? 1 : 0;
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
  lines_.emplace(dos::upper_case(fname));
}

}  // namespace talmail
