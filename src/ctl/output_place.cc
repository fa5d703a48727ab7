#include "ctl/output_place.h"

#include <string_view>
#include <vector>

#include "board/file_names.h"
#include "board/places.h"
#include "board/static_file.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/host_dir.h"
#include "platform/host_files.h"

namespace talmail::ctl {
namespace {

// A file of the board, by what it is and its host path.
struct BoardFile {
  std::string what;
  std::string host;
};

// The spool directory as the run enters it, and where that is on the host.
struct SpoolDirectory {
  std::string path;  // empty for a node's file, which names host paths alone
  std::string host;
};

// What an output keeps clear of.
struct Guarded {
  std::vector<BoardFile> files;
  std::optional<SpoolDirectory> spool;
};

bool has_drive_and_root(const std::string& path) {
  return dos::has_drive(path) && path.size() > 2 && (path[2] == '\\' || path[2] == '/');
}

void add_dos_file(std::vector<BoardFile>& files, const std::string& what, const std::string& path) {
  if (path.empty()) return;
  dos::StatusOr<std::string> host = dos::host_path_of_dos_or_host(path);
  if (host.ok()) files.push_back({what, *host});
}

// The log and the files that runs keep beside it, under their own names and
// under the names they are stored by.
void add_log_files(std::vector<BoardFile>& files, const std::string& log_host) {
  files.push_back({"the mail log", log_host});
  std::string counted(kCountedJobsName);
  for (const std::string& name : {std::string(kLockName), std::string(kTempName), counted,
                                  counted + "-wal", counted + "-shm"}) {
    std::string what = "the file " + name + " beside the mail log";
    files.push_back({what, dos::parent_of(log_host) + "/" + name});
    dos::StatusOr<std::string> stored = dos::find_beside(log_host, name);
    if (stored.ok()) files.push_back({what, *stored});
  }
}

// The site list as the run opens it, from within the spool directory: a
// path on the spool's drive without its root is found from there, one on
// another drive from that drive's current directory, which the run leaves
// as it found it.
std::string site_list_path(const std::string& site_list, const SpoolPlace& spool) {
  if (has_drive_and_root(site_list)) return site_list;
  std::string drive = spool.path.substr(0, 2);
  std::string rest = site_list;
  if (dos::has_drive(site_list)) {
    if (dos::drive_number(site_list[0]) != spool.drive) return site_list;
    rest = site_list.substr(2);
  }
  if (rest.starts_with('\\') || rest.starts_with('/')) return drive + rest;
  return spool.path + (spool.path.ends_with('\\') ? "" : "\\") + rest;
}

// What the board of `board` has that an output must not hit: the log and
// its neighbours; from WAFFLE the static file, the error log in the admin
// directory and the spool directory (or those of a node's file); the
// configuration and its site list when one was given.  A site list given relative to the spool
// directory is known only when the spool is.
Guarded guarded_of(const OutputBoard& board) {
  Guarded guarded;
  // A log that leads nowhere has no neighbours; reading it names it.
  dos::StatusOr<std::string> log_host = dos::host_path_of_dos_or_host(board.log);
  if (log_host.ok()) add_log_files(guarded.files, *log_host);
  std::optional<SpoolPlace> spool;
  if (board.node) {
    add_dos_file(guarded.files, "the error log", board.node->errlogfile);
    spool = spool_place(board.node->settings.spooldir);
  } else if (std::optional<std::string> waffle = dos::getenv("WAFFLE")) {
    add_dos_file(guarded.files, "the Waffle static file", *waffle);
    StaticLookup directory = look_up_static("waffle");
    if (directory.result == StaticLookup::Result::kFound) {
      add_dos_file(guarded.files, "the error log", error_log_in(admin_directory(directory.value)));
    }
    StaticLookup setting = look_up_static("spool");
    if (setting.result == StaticLookup::Result::kFound) spool = spool_place(setting.value);
  }
  if (spool) {
    dos::StatusOr<std::string> host = dos::host_path_of(spool->path);
    // A node's file names the spool by its host path alone.
    if (host.ok()) guarded.spool = SpoolDirectory{board.node ? "" : spool->path, *host};
  }
  add_dos_file(guarded.files, "the configuration file", board.config);
  if (spool && !board.site_list.empty()) {
    add_dos_file(guarded.files, "the site list", site_list_path(board.site_list, *spool));
  } else if (has_drive_and_root(board.site_list)) {
    add_dos_file(guarded.files, "the site list", board.site_list);
  }
  return guarded;
}

std::string base_name(const std::string& host) {
  std::size_t slash = host.find_last_of('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// Whether writing `output` would replace `file`, or give it a twin that a
// run takes for it: the board's names are looked up with letter case
// ignored.
dos::StatusOr<bool> takes_place_of(const std::string& output, const std::string& file) {
  dos::StatusOr<bool> same = dos::same_host_file(output, file);
  if (!same.ok() || *same) return same;
  if (dos::lower_case(base_name(output)) != dos::lower_case(base_name(file))) return false;
  return dos::same_host_file(dos::parent_of(output), dos::parent_of(file));
}

std::optional<Failure> refused_as_file(const std::string& output, const std::string& host,
                                       const std::vector<BoardFile>& files) {
  for (const BoardFile& file : files) {
    dos::StatusOr<bool> same = takes_place_of(host, file.host);
    if (!same.ok()) {
      return Failure{kFailed, output + ": cannot tell whether it is " + file.what + " " +
                                  file.host + ": " + same.status().reason()};
    }
    if (*same) {
      return Failure{kFailed, output + ": refused: it is " + file.what + " " + file.host +
                                  ", which the report would replace"};
    }
  }
  return std::nullopt;
}

// `place` is where `output` leads, links and ".." resolved.
std::optional<Failure> refused_in_spool(const std::string& output, const std::string& place,
                                        const SpoolDirectory& spool) {
  dos::StatusOr<bool> within = dos::lies_within(place, spool.host);
  std::string named = place == output ? output : output + " (" + place + ")";
  std::string directory = "the spool directory " +
                          (spool.path.empty() ? spool.host : spool.path + " (" + spool.host + ")");
  if (!within.ok()) {
    return Failure{kFailed, named + ": cannot tell whether it lies in " + directory + ": " +
                                within.status().text()};
  }
  if (!*within) return std::nullopt;
  return Failure{kFailed, named + ": refused: it lies in " + directory +
                              ", where the report would take the place of a job or be taken "
                              "for one"};
}

}  // namespace

std::optional<Failure> refused_output(const std::string& output, const OutputBoard& board) {
  dos::StatusOr<std::string> found = dos::host_path_of_dos_or_host(output);
  if (!found.ok()) return Failure{kFailed, output + ": " + found.status().reason()};
  const std::string& host = found.value();
  // A directory that is not there fails here as the write would.
  dos::StatusOr<std::string> place = dos::resolved_host_path(host);
  if (!place.ok()) return Failure{kFailed, output + ": " + place.status().reason()};
  Guarded guarded = guarded_of(board);
  if (auto refused = refused_as_file(output, host, guarded.files)) return refused;
  if (guarded.spool) return refused_in_spool(output, *place, *guarded.spool);
  return std::nullopt;
}

}  // namespace talmail::ctl
