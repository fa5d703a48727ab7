// Scratch directory trees for the tests and the fuzz targets, and the drive
// map that points into them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

class TempTree {
 public:
  TempTree();
  // The directory `relative` of `parent`, made when missing, as a tree of its
  // own; it goes with `parent` at the latest.
  TempTree(const TempTree& parent, const std::string& relative);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const;

  // Writes `bytes` exactly as given, creating parent directories.
  void write(const std::string& relative, std::string_view bytes) const;
  void mkdir(const std::string& relative) const;
  // A lock file at `relative` as a run makes it, mode 0640, holding `note`.
  void write_lock_file(const std::string& relative, std::string_view note) const;
  // What a rewrite that was cut short leaves: the log's content `log` under
  // the temporary name `trace`, and in the lock file beside it the note
  // that gives it as the log `noted_name`.
  void leave_trace(const std::string& trace, std::string_view log,
                   const std::string& noted_name) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void remove(const std::string& relative) const;
  // Names in one directory, sorted.
  std::vector<std::string> list(const std::string& relative) const;
  // Every file and directory below the root with its bytes ("<dir>" for a
  // directory), to show what a run touched.
  std::map<std::string, std::string> snapshot() const;

 private:
  std::string root_;
};

// Maps drive C to `root` (none: TALMAIL_DRIVE_C unset), and each of
// `more_drives` to its root, makes `cwd` the host working directory and puts
// the whole run state back, drive table included; restores the variables and
// the working directory and puts the run state back again when it goes out of
// scope.
class DriveScope {
 public:
  DriveScope(const std::optional<std::string>& root, const std::string& cwd,
             const std::map<char, std::string>& more_drives = {});
  ~DriveScope();
  DriveScope(const DriveScope&) = delete;
  DriveScope& operator=(const DriveScope&) = delete;

 private:
  std::string old_cwd_;
  // Each variable touched, with its value before (none: it was unset).
  std::vector<std::pair<std::string, std::optional<std::string>>> old_values_;
};

// Replaces every date stamp like "05-Mar-1996 09:07" by "DD-MMM-YYYY HH:MM".
std::string mask_dates(const std::string& text);

// Text-mode bytes: every "\n" as "\r\n".
std::string crlf(const std::string& text);

}  // namespace testing_support
