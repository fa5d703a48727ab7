#include "board/places.h"

#include <utility>

#include "board/file_names.h"
#include "platform/ascii_case.h"
#include "platform/drives.h"
#include "platform/file_ops.h"

namespace talmail {
std::string directory_path(int drive, const std::string& directory) {
  return std::string(1, static_cast<char>('A' + drive)) + ":" + directory;
}

std::string log_directory(const LogPlace& place) {
  return directory_path(place.drive, place.directory);
}

std::string beside_log(const LogPlace& place, std::string_view name) {
  std::string path = log_directory(place);
  if (path.back() != '\\') path += '\\';
  return path + std::string(name);
}

std::string admin_directory(std::string_view waffle_directory) {
  return std::string(waffle_directory) + "\\admin";
}

std::string error_log_in(std::string_view admin) {
  return std::string(admin) + "\\" + std::string(kErrorLogName);
}

// A log of the temporary file's name would be removed by every rewrite, one
// of the lock file's name emptied by its note, one of the counted jobs' name
// or of their journals' taken for a database, one of an archive's temporary
// names replaced or removed by the archive.
bool has_reserved_name(const std::string& outlogfile) {
  std::size_t cut = outlogfile.find_last_of("\\/:");
  std::string name =
      dos::upper_case(cut == std::string::npos ? outlogfile : outlogfile.substr(cut + 1));
  std::string counted = dos::upper_case(kCountedJobsName);
  for (std::string_view reserved : {kTempName, kLockName, kArchiveTempName, kLiveTempName})
    if (name == dos::upper_case(reserved)) return true;
  return name == counted || name == counted + "-WAL" || name == counted + "-SHM";
}

// The log's place is the real file's, where the path is a link: the link's
// own name is the only one it has.
LogRefusal log_refusal(const std::string& outlogfile, const LogPlace& place) {
  if (has_reserved_name(outlogfile)) return {LogRefusal::Reason::kReservedName};
  if (!place.found) return {};
  dos::EntryFacts facts = dos::entry_facts(beside_log(place, place.name));
  if (facts.kind != dos::FileKind::kPlain || facts.names <= 1) return {};
  return {LogRefusal::Reason::kSeveralNames, facts.names};
}

// Where the log's directory cannot be found the lock fails as the open of
// the log would.
std::string lock_path(const std::string& outlogfile, const LogPlace& place) {
  if (place.found) return beside_log(place, kLockName);
  std::size_t last = outlogfile.find_last_of("\\/");
  std::size_t keep = last != std::string::npos ? last + 1 : dos::has_drive(outlogfile) ? 2 : 0;
  return outlogfile.substr(0, keep) + std::string(kLockName);
}

std::optional<SpoolPlace> spool_place(const std::string& spooldir) {
  std::size_t first = spooldir.find('\\');
  if (!dos::has_drive(spooldir) || first == std::string::npos) return std::nullopt;
  SpoolPlace place;
  place.drive = dos::drive_number(spooldir[0]);
  place.directory = dos::upper_case(spooldir.substr(first));
  place.path = spooldir.substr(0, 2) + place.directory;
  return place;
}

LogPlace log_place(std::string_view outlogfile) {
  LogPlace place;
  place.has_drive = dos::has_drive(outlogfile);
  dos::StatusOr<dos::PathPlace> where = dos::place_of(outlogfile);
  if (!where.ok()) {
    place.status = where.status();
    return place;
  }
  place.found = true;
  place.drive = where->drive;
  place.directory = where->directory;
  place.name = where->name;
  return place;
}

}  // namespace talmail
