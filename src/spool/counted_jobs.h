// The jobs that earlier runs counted, in a layout whose spool nothing may be
// written into.  Nothing there tells a counted job from a new one, and
// delivery (uuxqt) comes after the run: without a memory of them, a run
// killed after its records, or a second run before delivery, would count
// the same jobs again.  The scan asks once per site directory; who keeps the
// memory (the run's database, or a look at it) stands behind this.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_stamp.h"
#include "platform/status.h"

namespace talmail {

// An execute file as a listing of its directory found it.
struct ListedJob {
  std::string_view name;                // exactly as the host keeps it
  std::optional<dos::FileStamp> stamp;  // none when it could not be looked at
};

class CountedJobs {
 public:
  virtual ~CountedJobs() = default;
  // The execute files of the site directory of identity `site` (as
  // dos::file_identity() gives it), in byte order of their names; `complete`
  // when they are all that it holds.  For each, whether an earlier run
  // counted that very file; or why that cannot be told, and then nothing of
  // the site may be counted.
  virtual dos::StatusOr<std::vector<bool>> site_listed(std::string_view site,
                                                       const std::vector<ListedJob>& jobs,
                                                       bool complete) = 0;
};

}  // namespace talmail
