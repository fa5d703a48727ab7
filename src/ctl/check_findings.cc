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
  finding.host_path = place.host.empty() ? place.tried : place.host;
  finding.on_default_drive = place.on_default_drive;
  return finding;
}

void set_problem(Finding& finding, std::string found, std::string fix) {
  finding.verdict = Verdict::kProblem;
  finding.found = std::move(found);
  finding.fix = std::move(fix);
}

void set_warning(Finding& finding, std::string found, std::string fix) {
  finding.verdict = Verdict::kWarning;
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
namespace {

// A run uses only a plain file of one name as its lock file, one that no
// link leads into: its note would be written into whatever else it is.
bool lock_file_of_its_own(Finding& finding, const std::string& path, const std::string& host) {
  dos::EntryFacts facts = dos::entry_facts(path);
  std::string what;
  if (facts.link || facts.kind != Kind::kPlain) {
    what = dos::entry_kind_text(facts);
  } else if (facts.names > 1) {
    what = "a file with " + std::to_string(facts.names) + " names (hard links)";
  } else {
    return true;
  }
  set_problem(finding, what + ", not a file of its own: the run refuses it",
              "remove what stands at " + host + ", the next run makes it anew");
  return false;
}

}  // namespace

// a lock file when `lock_file`, which the run opens for writing.
LockProbe lock_probe(const std::string& item, const std::string& path, const std::string& host,
                     const std::string& what, bool lock_file) {
  LockProbe result;
  Finding& finding = result.finding;
  finding.item = item;
  finding.value = path;
  finding.host_path = host;
  Kind kind = dos::file_kind(path);
  if (kind == Kind::kMissing && !(lock_file && dos::entry_facts(path).link)) {
    finding.found = "free: not made yet, the run makes it";
    return result;
  }
  if (lock_file && !lock_file_of_its_own(finding, path, host)) return result;
  dos::FileLock probe_lock;
  dos::LockResult probe = probe_lock.acquire_shared(path, 0);
  switch (probe) {
    case dos::LockResult::kLocked:
    case dos::LockResult::kMissing:
      finding.found = "free";
      // Kept while the log is looked at: its note tells whose a temporary
      // file is.
      if (lock_file) result.lock = std::move(probe_lock);
      break;
    case dos::LockResult::kBusy:
      result.held = true;
      set_problem(
          finding,
          "held: another talmail is working on this " + what + ", and a run now would be refused",
          "wait for that run to end; \"fuser -v " + host + "\" shows it");
      return result;
    case dos::LockResult::kReadersOnly:
    case dos::LockResult::kRefused:
    case dos::LockResult::kFailed:
      set_problem(finding, "cannot be locked: " + dos::file_error_text(probe_lock.failure().error()),
                  "give the run's user access to " + host);
      return result;
  }
  if (lock_file && !dos::can_write(path)) {
    set_problem(finding, "not writable: " + dos::file_error_text(dos::last_error()),
                "give the run's user write access to " + host);
  }
  return result;
}

}  // namespace talmail::ctl
