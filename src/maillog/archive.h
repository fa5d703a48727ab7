// Archives of the mail log: the records of a period moved out of the live
// log into a file of their own beside it, which ends with the running
// totals as they stood after its last record, and the recovery of an
// archive that was cut short.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "board/places.h"
#include "platform/lock.h"
#include "platform/status.h"

namespace talmail {

// What is to be moved, and what the archive is called; days are counted as
// the caller counts them, as long as a later day is a larger number.
struct ArchiveOrder {
  int32_t before = 0;  // the records of an earlier day move
  // The day of a record line; none when its stamp cannot be read, and the
  // record then stays in the live log.
  std::function<std::optional<int32_t>(std::string_view line)> day_of;
  // The archive's file name, for the days of its first and last record
  // (see archive_name.h).
  std::function<std::string(int32_t first, int32_t last)> name_of;
  bool gzip = false;  // the archive compressed as gzip (zlib)
};

struct ArchiveDone {
  // Non-empty when the log was left as it was because it is not in the
  // shape an archive moves records out of: why, and what to do.
  std::string refused;
  std::string name;  // the archive's file name beside the log; empty when nothing moved
  int64_t moved = 0;
  int64_t kept = 0;
};

// Moves the records of `order` out of the log at `place` into a new
// archive beside it, with the log's lock held in `loglock` (shared will do,
// once nobody else holds it exclusively), whose note it keeps while it works: after a crash or a
// failure every record stands in exactly one of the two files once the next recovery has run.  The
// log keeps every other line and its summary block as they are.  The failure of a step (the log as
// it was then, or the archive finished) where one failed.
dos::StatusOr<ArchiveDone> archive_records(const LogPlace& place, const ArchiveOrder& order,
                                           dos::FileLock& loglock);

enum class ArchiveRecovery {
  kNone,      // no trace of an archive
  kUndone,    // the log still held every record: the archive's files removed
  kFinished,  // the log had been replaced: the archive kept
};
struct RecoveredArchive {
  ArchiveRecovery done = ArchiveRecovery::kNone;
  std::string name;  // the archive's file name, where the note gave one
};

// Finishes or undoes an archive that stopped beside the log at `place`,
// with the log's lock held in `loglock`; the failure where that failed.
dos::StatusOr<RecoveredArchive> recover_interrupted_archive(const LogPlace& place,
                                                            dos::FileLock& loglock);

// What the next recovery would do to a stopped archive beside the log at
// `place`, told from the lock's note `note` without changing anything:
// none when nothing waits for it; the failure when the log, whose identity
// tells which of the two files holds the records, cannot be looked at.
dos::StatusOr<std::optional<RecoveredArchive>> stopped_archive(const LogPlace& place,
                                                               std::string_view note);

}  // namespace talmail
