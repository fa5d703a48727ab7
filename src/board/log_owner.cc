#include "board/log_owner.h"

#include "board/file_names.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/ownership.h"

namespace talmail {

std::vector<ForeignFile> files_of_others(const LogPlace& place, uint32_t user) {
  std::vector<ForeignFile> found;
  // Whether something stands at `path`.
  auto look_at = [&found, user](ForeignFile::Kind kind, const std::string& path) {
    dos::EntryFacts facts = dos::entry_facts(path);
    if (facts.kind == dos::FileKind::kMissing || facts.kind == dos::FileKind::kUnknown) {
      return false;
    }
    if (facts.owner != user) found.push_back({kind, path, facts.owner});
    return true;
  };
  bool log_there = look_at(ForeignFile::Kind::kLog, beside_log(place, place.name));
  for (std::string_view name : {kLockName, kCountedJobsName, kTempName})
    look_at(ForeignFile::Kind::kBeside, beside_log(place, name));
  // Anyone else's new files are their own, and they can give them no other
  // owner; root's would be root's in a directory that is not.
  if (!log_there && user == dos::kSuperuser) {
    look_at(ForeignFile::Kind::kDirectory, log_directory(place));
  }
  return found;
}

std::string owner_fix(const ForeignFile& file, uint32_t user) {
  if (file.owner == dos::kSuperuser) {
    std::string host = dos::host_path_of(file.path).value_or(file.path);
    return "give it to " + dos::user_name(user) + " (chown " + dos::user_name(user) + " " +
           host + ")";
  }
  std::string owner = dos::user_name(file.owner);
  return "run talmail as " + owner + " (runuser -u " + owner + " -- talmail ...)";
}

}  // namespace talmail
