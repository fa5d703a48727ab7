#include "ctl/setup_checkers.h"

#include <utility>

#include "platform/console.h"

#include "platform/file_ops.h"
#include "platform/lock.h"

namespace talmail::ctl {

// "1 site", "3 sites".
std::string counted(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "site list c:\x -> /host" as a finding, to be completed by the caller.
Finding finding_at(std::string item, const std::string& path, const PathLook& place) {
  Finding finding;
  finding.item = std::move(item);
  finding.value = path;
  finding.host_path = place.host;
  return finding;
}

void set_problem(Finding& finding, std::string found, std::string fix) {
  finding.verdict = Verdict::kProblem;
  finding.found = std::move(found);
  finding.fix = std::move(fix);
}

void set_note(Finding& finding, std::string found, std::string fix) {
  finding.verdict = Verdict::kNote;
  finding.found = std::move(found);
  finding.fix = std::move(fix);
}

// A path that should name something and does not: the drive's fix, or the
// one given.
void set_missing(Finding& finding, const PathLook& place, const std::string& fix) {
  std::string found = place.leads_somewhere() ? kind_text(place.kind) : place.why;
  if (place.kind == Kind::kUnknown) found = "cannot be looked up: " + place.why;
  set_problem(finding, found, place.fix.empty() ? fix : place.fix);
}

// A run takes `path` exclusively; a shared lock without waiting tells
// whether one holds it now, and is let go at once.  The lock of `what` is
// a lock file when `lock_file`, which the run opens for writing.
LockProbe lock_probe(const std::string& item, const std::string& path, const std::string& host,
                     const std::string& what, bool lock_file) {
  LockProbe result;
  Finding& finding = result.finding;
  finding.item = item;
  finding.value = path;
  finding.host_path = host;
  Kind kind = dos::file_kind(path);
  if (kind == Kind::kMissing) {
    finding.found = "free: not made yet, the run makes it";
    return result;
  }
  if (lock_file && kind != Kind::kPlain) {
    set_problem(finding, kind_text(kind) + ": the run cannot lock the log",
                "remove what stands at " + host);
    return result;
  }
  dos::LockResult probe = dos::FileLock().acquire_shared(path, 0);
  switch (probe) {
    case dos::LockResult::kLocked:
    case dos::LockResult::kMissing:
      finding.found = "free";
      break;
    case dos::LockResult::kBusy:
      result.held = true;
      set_problem(
          finding,
          "held: another talmail is working on this " + what + ", and a run now would be refused",
          "wait for that run to end; \"fuser -v " + host + "\" shows it");
      return result;
    case dos::LockResult::kFailed:
      set_problem(finding, "cannot be locked: " + reason(dos::last_error()),
                  "give the run's user access to " + host);
      return result;
  }
  if (lock_file && !dos::can_write(path)) {
    set_problem(finding, "not writable: " + reason(dos::last_error()),
                "give the run's user write access to " + host);
  }
  return result;
}

}  // namespace talmail::ctl
