#include "ctl/setup_checkers.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/console.h"

#include "platform/file_ops.h"
#include "platform/lock.h"
#include "platform/lock_holders.h"
#include "platform/ownership.h"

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

namespace {

// How long the check waits for the others that hold a lock shared to let
// go: a reader holds it only while it opens and measures the log.
constexpr int kReaderProbeMilliseconds = 1000;

// A run uses only a plain file of one name as its lock file, one that no
// link leads into: its note would be written into whatever else it is.
bool lock_file_of_its_own(Finding& finding, const dos::EntryFacts& facts, const std::string& host) {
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

// Whoever can open the lock file can hold a lock on it for as long as
// they like, and keep every run out.
bool closed_to_others(Finding& finding, const dos::EntryFacts& facts, const std::string& host) {
  if ((facts.permissions & 07) == 0) return true;
  set_problem(finding,
              "mode " + dos::mode_text(facts.permissions) +
                  ": every local user may open it, and whoever holds a lock on it keeps every "
                  "run out",
              "chmod 640 " + host);
  return false;
}

// The run refuses a lock file longer than a note, which it does not read.
bool note_fits(Finding& finding, const dos::FileLock& lock, const std::string& host) {
  dos::Status fits = lock.note_fits();
  if (fits.ok()) return true;
  if (fits.error() == EFBIG) {
    set_problem(finding, "too large: " + fits.text() + "; the run refuses it",
                "remove " + host + " while no run is working, the next run makes it anew");
  } else {
    set_problem(finding, "cannot be looked at: " + fits.text(), "check the disk");
  }
  return false;
}

// " by pid 1234 (flock)", or nothing when none is known.
std::string by(const std::optional<std::vector<dos::LockHolder>>& holders) {
  if (!holders || holders->empty()) return "";
  return " by " + dos::holders_text(*holders);
}

}  // namespace

// A run takes `path` exclusively: a shared lock without waiting tells
// whether one holds it now; the others that hold it shared beside this
// check are readers only while they let go within moments.  The lock is
// let go at once, but for a lock file, which the run opens for writing.
LockProbe lock_probe(const std::string& item, const std::string& path, const std::string& host,
                     const std::string& what, bool lock_file) {
  LockProbe result;
  Finding& finding = result.finding;
  finding.item = item;
  finding.value = path;
  finding.host_path = host;
  dos::EntryFacts facts = dos::entry_facts(path);
  if (dos::file_kind(path) == Kind::kMissing && !(lock_file && facts.link)) {
    finding.found = "free: not made yet, the run makes it";
    return result;
  }
  if (lock_file && !lock_file_of_its_own(finding, facts, host)) return result;
  dos::FileLock probe_lock;
  dos::LockResult probe = probe_lock.acquire_shared(path, 0);
  switch (probe) {
    case dos::LockResult::kLocked:
    case dos::LockResult::kMissing:
      finding.found = "free";
      break;
    case dos::LockResult::kBusy:
      result.held = true;
      set_problem(finding,
                  "held" + by(probe_lock.holders()) + ": another talmail is working on this " +
                      what + ", and a run now would be refused",
                  "wait for that run to end; \"fuser -v " + host + "\" shows it");
      return result;
    case dos::LockResult::kReadersOnly:
    case dos::LockResult::kRefused:
    case dos::LockResult::kFailed:
      set_problem(finding,
                  "cannot be locked: " + dos::file_error_text(probe_lock.failure().error()),
                  "give the run's user access to " + host);
      return result;
  }
  std::optional<std::vector<dos::LockHolder>> readers =
      probe_lock.other_holders(kReaderProbeMilliseconds);
  if (readers && !readers->empty()) {
    set_problem(
        finding,
        "held shared" + by(readers) + " for longer than a reader takes: a run now would be refused",
        "end that process; \"fuser -v " + host + "\" shows it");
  } else if (lock_file && probe_lock.held() && note_fits(finding, probe_lock, host) &&
             closed_to_others(finding, facts, host)) {
    if (dos::Status writable = dos::may_write(path); !writable.ok()) {
      set_problem(finding, "not writable: " + writable.file_reason(),
                  "give the run's user write access to " + host);
    }
  }
  // Kept while the log is looked at: its note tells whose a temporary file
  // is.
  if (lock_file) result.lock = std::move(probe_lock);
  return result;
}

}  // namespace talmail::ctl
