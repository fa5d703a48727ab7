#include "report/log_source.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "board/file_names.h"
#include "board/lock_note.h"
#include "common/line_scan.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/lock.h"
#include "platform/memory.h"
#include "platform/processors.h"
#include "platform/text_file.h"
#include "report/log_parts.h"

namespace talmail::report {
namespace {

std::string failure(const std::string& file, const std::string& reason) {
  return file + ": " + reason;
}

std::string failure(const std::string& file, const dos::Status& failed) {
  return failure(file, failed.file_reason());
}

// A log is counted in parts of this size at least, as many at once as the
// process has processors, up to eight: every part holds a table of all the
// senders it meets, memory grows with the parts, and the parts wait for
// memory more than for processors, so that more of them take no less time.
// A small log is counted in one pass.
constexpr int64_t kPartBytes = 4 << 20;
constexpr int64_t kMostParts = 8;
// The address space one more part may take: its thread's stack (8 MiB), the
// malloc arena a thread may reserve (64 MiB), its stream's buffer (up to
// 4 MiB while it holds a longest line of 1 MiB) and its tables.
constexpr int64_t kPartAddressSpace = 96 << 20;

// As many parts as the process has processors to run them on, up to
// eight, and no more than the address space left holds (ulimit -v), one part
// at least.  Parts that share a processor only take turns, each with tables
// of its own that crowd the others out of its caches.
int64_t parts_at_once() {
  int64_t parts = std::min<int64_t>(dos::processors_available(), kMostParts);
  if (std::optional<int64_t> left = dos::address_space_left()) {
    parts = std::min(parts, *left / kPartAddressSpace);
  }
  return std::max<int64_t>(parts, 1);
}

// Every line of the log up to `length`, read as the rewrite reads it and
// ending where the rewrite's passes end.  The failure when the file could
// not be read that far.
dos::Status count_lines(dos::File& log, int64_t length, LogTally& tally) {
  return count_in_parts(log, length, part_starts(length, kPartBytes, parts_at_once()), tally);
}

// The shared lock, when there is a lock file: a log that no run has worked
// on yet has none, and is read without.
bool lock_log(const std::string& given, const std::string& host, int wait_seconds,
              dos::FileLock& lock, LogRead& result) {
  dos::StatusOr<std::string> lock_file = dos::find_beside(host, kLockName);
  if (!lock_file.ok()) {
    if (lock_file.status().error() == ENOENT) return true;
    result.error = failure(given, "cannot look for its lock file: " + lock_file.status().reason());
    return false;
  }
  switch (lock.acquire_shared_host(*lock_file, wait_seconds)) {
    case dos::LockResult::kLocked:
    case dos::LockResult::kMissing:
      return true;
    case dos::LockResult::kBusy:
      result.error = failure(given, "busy: a talmail run still holds " + *lock_file + " after " +
                                        std::to_string(wait_seconds) + " s");
      return false;
    case dos::LockResult::kReadersOnly:
    case dos::LockResult::kRefused:
    case dos::LockResult::kFailed:
      break;
  }
  result.error = failure(*lock_file, "cannot lock it: " + lock.failure().reason());
  return false;
}

// Whether `noted`, the name under which the note puts a trace back, is the
// log `host`: its stored name, or, while a rewrite has moved it away, its
// name as given.
bool names_log(const std::string& noted, const std::string& host) {
  std::string name = host.substr(host.find_last_of('/') + 1);
  if (noted == name) return true;
  return dos::upper_case(noted) == dos::upper_case(name) && !dos::find_beside(host, name).ok();
}

// The temporary file beside `host`, when it is a plain file: open, with
// `noted` telling whether the lock note gives it as this very log, moved
// away by a rewrite that did not end (another log's trace, or nobody's, says
// nothing of this log).  Not open, holding its failure, when it could not be
// opened.
// `path` receives its host path.
std::optional<dos::File> open_trace(const std::string& host, const dos::FileLock& lock,
                                    std::string& path, bool& noted) {
  noted = false;
  dos::StatusOr<std::string> temporary = dos::find_beside(host, kTempName);
  if (!temporary.ok() || !dos::is_plain_file(*temporary)) return std::nullopt;
  path = *temporary;
  dos::File trace = dos::File::open_host(path, "r", dos::CtrlZ::kOrdinary);
  if (!trace.is_open()) return trace;
  dos::StatusOr<std::string> note = lock.read_note();
  std::optional<std::string> name =
      note.ok() ? noted_log_name(*note, trace.identity()) : std::nullopt;
  noted = name && names_log(*name, host);
  return trace;
}

}  // namespace

dos::StatusOr<std::string> to_host_path(const std::string& given) {
  if (!dos::has_drive(given)) return given;
  return dos::host_path_of(given);
}

namespace {

// What a reader reads: the log `given`, or the copy that an interrupted
// rewrite left, which the next run restores, chosen and measured under the
// shared lock and read after it is let go.  The open file stays the one
// chosen whatever a run does next: its rewrite renames the file away and
// writes a new one, its walk appends behind the length noted.  So a run
// never waits for a reader longer than it takes to open and measure a file.
struct OpenedLog {
  dos::File file;
  int64_t length = 0;
  std::string name;  // as the messages give it
};

bool open_log(const std::string& given, int wait_seconds, OpenedLog& opened, LogRead& result) {
  dos::StatusOr<std::string> found = to_host_path(given);
  if (!found.ok()) {
    result.error = failure(given, found.status());
    return false;
  }
  const std::string& host = found.value();
  dos::FileLock lock;
  if (!lock_log(given, host, wait_seconds, lock, result)) return false;
  // No run holds the lock now, so a temporary file is no rewrite at work.
  std::string source = host;
  bool noted = false;
  std::string trace_path;
  std::optional<dos::File> trace = open_trace(host, lock, trace_path, noted);
  if (trace && (noted || !trace->is_open())) {
    source = trace_path;
    opened.file = std::move(*trace);
    result.note = failure(given, "an interrupted rewrite left " + source +
                                     "; reporting on it, the log that the next talmail run "
                                     "restores");
  } else {
    opened.file = dos::File::open_host(source, "r", dos::CtrlZ::kOrdinary);
  }
  opened.name = source == host ? given : source;
  if (!opened.file.is_open()) {
    result.error = failure(opened.name, opened.file.open_status());
    return false;
  }
  // The length is known from the open: a stream that only reads never
  // loses it.
  opened.length = get_file_len(opened.file);
  return true;
}

}  // namespace

LogRead read_log(const std::string& given, int wait_seconds, LogTally& tally) {
  LogRead result;
  OpenedLog log;
  if (!open_log(given, wait_seconds, log, result)) return result;
  if (dos::Status counted = count_lines(log.file, log.length, tally); !counted.ok()) {
    std::string reason = counted.error() == ENOMEM
                             ? "not enough memory to count it, even in one part"
                             : "read error: " + counted.reason();
    result.error = failure(log.name, reason);
    return result;
  }
  result.read = true;
  return result;
}

LogRead scan_log(const std::string& given, int wait_seconds,
                 const std::function<void(std::string_view)>& take) {
  LogRead result;
  OpenedLog log;
  if (!open_log(given, wait_seconds, log, result)) return result;
  scan_stored_lines(log.file, log.length, [&take](std::string_view line, bool, int64_t) {
    take(line);
    return false;
  });
  if (log.file.read_error() != 0) {
    result.error = failure(log.name, "read error: " + dos::error_text(log.file.read_error()));
    return result;
  }
  result.read = true;
  return result;
}

}  // namespace talmail::report
