#include "ctl/counted_jobs.h"

#include <optional>

#include "board/places.h"
#include "ctl/path_look.h"
#include "platform/console.h"
#include "platform/file_ops.h"
#include "platform/lock.h"
#include "platform/text_file.h"

namespace talmail::ctl {
namespace {

// A run holding the lock now is done within seconds, or the look is out
// of date anyway.
constexpr int kRunWaitSeconds = 5;

// The log's end as the run sees it before its walk: none when no walk of
// this log was interrupted, so that the walk's notes mean nothing.
std::optional<LogEnd> walked_log(const std::string& note, const std::string& log_path) {
  dos::File log = dos::File::open(log_path, "r");
  if (!log.is_open()) return std::nullopt;
  LogEnd end{log.identity(), log.length(), log.ends_with_line_end().value_or(false)};
  if (end.identity.empty() || !note.starts_with(walk_mark(end.identity))) return std::nullopt;
  return end;
}

}  // namespace

CountedJobs counted_jobs(const BoardSetup& setup) {
  CountedJobs counted;
  if (setup.layout != LayoutKind::kTaylor) return counted;
  const std::string& outlogfile = setup.settings.outlogfile;
  LogPlace place = log_place(outlogfile);
  std::string path = lock_path(outlogfile, place);
  if (dos::file_kind(path) == dos::FileKind::kMissing) return counted;
  dos::FileLock lock;
  dos::LockResult result = lock.acquire_shared(path, kRunWaitSeconds);
  if (result == dos::LockResult::kMissing) return counted;
  if (result != dos::LockResult::kLocked) {
    counted.error = "lock file " + failed_path(path, dos::last_error());
    return counted;
  }
  dos::StatusOr<std::string> note = lock.read_note();
  if (!note.ok()) {
    counted.error = "lock file " + failed_path(path, note.status().error());
    return counted;
  }
  counted.notes = JobNotes(*note);
  counted.notes.walk_ended(
      walked_log(*note, place.found ? beside_log(place, place.name) : outlogfile));
  return counted;
}

}  // namespace talmail::ctl
