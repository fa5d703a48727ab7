/*
 * Decides, before the run locks or opens its log, whether this user may write there. The file mode
 * from the environment is checked first, then the owners of the log and its neighbours. Either
 * refusal is only said on the console, and the caller ends the run.
 */
#include "run/owner_refusal.h"

#include <optional>
#include <vector>

#include "board/log_owner.h"
#include "platform/console.h"
#include "platform/ownership.h"

namespace talmail {
namespace {

bool file_mode_usable(Reporter& reporter) {
  std::optional<std::string> value = dos::getenv(dos::kFileModeVariable);
  // An unset variable passes; a set one must parse as a mode.
  if (!value || dos::file_mode_named(*value)) return true;
  reporter.say("Sorry, TALMAIL_FILE_MODE >" + *value +
               "< is no file mode: give it in octal, the owner reading and writing, e.g. 0640 "
               "!\n\n");
  return false;
}

// Where `file` stands as the log sees it.
std::string where_of(const ForeignFile& file, const std::string& owner) {
  // Each text starts with the "<" that closes the log name quoted by the caller.
  switch (file.kind) {
    case ForeignFile::Kind::kLog:
      break;
    case ForeignFile::Kind::kBeside:
      return "< keeps >" + file.path + "< of " + owner + " beside it";
    case ForeignFile::Kind::kDirectory:
      return "< would be made in >" + file.path + "< of " + owner;
  }
  return "< belongs to " + owner;
}

}  // namespace

bool run_may_write_log_files(const std::string& outlogfile, const LogPlace& place,
                             Reporter& reporter) {
  if (!file_mode_usable(reporter)) return false;
  // A log not found has no owner to compare; the caller has already refused lookup errors other
  // than ENOENT.
  if (!place.found) return true;
  uint32_t self = dos::effective_user();
  std::vector<ForeignFile> foreign = files_of_others(place, self);
  if (foreign.empty()) return true;
  // Only the first foreign file is named, even if several were found.
  const ForeignFile& first = foreign.front();
  reporter.say("Sorry, maillogfile >" + outlogfile + where_of(first, dos::user_name(first.owner)) +
               ", and this run is " + dos::user_name(self) + "'s: " + owner_fix(first, self) +
               " !\n\n");
  return false;
}

}  // namespace talmail
