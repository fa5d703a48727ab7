/*
 * Finds the counted jobs database beside the mail log and opens it to look, turning a failed open
 * into a reason and advice picked by its error number. A layout that notes no counted jobs, a log
 * place that is not found and a missing file each give an empty look, with neither database nor
 * error. An empty look is therefore no failure; only a set error is.
 */
#include "ctl/counted_jobs.h"

#include "board/file_names.h"
#include "board/places.h"
#include "platform/drives.h"
#include "platform/file_ops.h"

namespace talmail::ctl {
namespace {

std::string fix_for(const dos::Status& failed, const std::string& path) {
  switch (failed.error()) {
    case EBUSY:
      return "wait for the run that holds " + path + " to end";
    case EACCES:
    case EROFS:
      return "run as the run's user, or give it read access to " + path;
    case EBADMSG:
      return "restore " + path +
             " from a backup taken since the last run (never delete it: every waiting job "
             "would be counted again)";
    default:
      return "check the disk that holds " + path;
  }
}

}  // namespace

CountedJobsLook counted_jobs(const BoardSetup& setup) {
  CountedJobsLook look;
  if (!spool_layout(setup.layout).notes_counted_jobs()) return look;
  LogPlace place = log_place(setup.settings.outlogfile);
  if (!place.found) return look;
  std::string where = beside_log(place, kCountedJobsName);
  // Only a missing file ends quietly; whatever else stands there goes on to the open, where a
  // failure is reported.
  if (dos::file_kind(where) == dos::FileKind::kMissing) return look;
  std::string path = dos::host_path_of(where).value_or(where);
  dos::StatusOr<JobDatabase> opened =
      JobDatabase::open(path, place.name, JobDatabase::Access::kLook);
  if (!opened.ok()) {
    look.error = "counted jobs " + path + ": " + opened.status().reason();
    look.fix = fix_for(opened.status(), path);
    return look;
  }
  look.database.emplace(std::move(opened.value()));
  return look;
}

}  // namespace talmail::ctl
