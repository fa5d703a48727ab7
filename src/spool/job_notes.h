// The jobs that runs have counted in a spool into which nothing may be
// written, kept in the lock file's note until the jobs have left the spool.
// Nothing in the spool tells a counted job from a new one, and delivery
// (uuxqt) comes after the run: without these notes a run killed after its
// records, or a second run before delivery, would count the same jobs again.
//
// The note's first line says what the run is doing (see the run phases and
// the rewrite); the lines behind it are the jobs, one each:
//   "job <offset> <stamp> <site> <name>"  noted during a walk, synced before
//                                         its record is appended to the log
//                                         at <offset>
//   "counted <stamp> <site> <name>"       a job whose record is stored
// The stamp tells the execute file from a later one of the same name.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talmail {

struct NotedJob {
  std::string site;   // as the site list names it
  std::string name;   // of the execute file, exactly as the host keeps it
  std::string stamp;  // as dos::file_stamp_in() gives it
  auto operator<=>(const NotedJob&) const = default;
};

// The mail log's end, as the run appends behind it.
struct LogEnd {
  std::string identity;
  int64_t length = 0;
  bool line_ended = true;  // it is empty, or its last byte is a line end
};

// The first line of the note while a walk appends to the log `identity`:
// "walk", the identity and (behind this mark) the log's length before the
// walk's first record.
std::string walk_mark(std::string_view identity);

// The note's line of `job`, whose record is appended at `offset`.
std::string job_note_line(int64_t offset, const NotedJob& job);

class JobNotes {
 public:
  JobNotes() = default;
  // The jobs that the note `note` names: counted, and those of its walk,
  // which `walk_ended` decides on.
  explicit JobNotes(std::string_view note);

  // The walk's jobs whose records reach into the log `log` are counted;
  // the others (the record torn by a power cut, or never written) are not.
  // None: the walk appended to another log, which holds its records.
  void walk_ended(const std::optional<LogEnd>& log);
  // A job of this walk, noted before its record at `offset`.
  void noted(int64_t offset, NotedJob job);

  // Whether the job was counted; it is then known to be still waiting.
  bool counted(const NotedJob& job);
  // Every execute file of `site` has been listed: its counted jobs that
  // were not met have left the spool.
  void site_listed(std::string_view site);

  bool empty() const { return counted_.empty(); }
  // How many jobs counted before this walk were met waiting.
  int64_t met() const { return static_cast<int64_t>(met_.size()); }
  // The "counted" lines of the jobs that may still wait: those met, those
  // of this walk, and those of sites not listed in full.
  std::string kept_lines() const;

 private:
  std::set<NotedJob> counted_;
  std::vector<std::pair<int64_t, NotedJob>> walk_;
  std::set<NotedJob> met_;
  std::set<NotedJob> read_;  // noted in this walk
  std::set<std::string, std::less<>> listed_;
};

}  // namespace talmail
