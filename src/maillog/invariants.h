// What always holds across a run, and the checks that every build makes of
// it at each step.  They cost a dozen system calls a run (reads of the lock
// file's note, looks at the log's identity), none per job or record, so
// the package's build makes them as the tests' builds do.  A broken
// invariant aborts, naming its number: like assert, never an outcome.  The
// abort stops the run as a kill would, which the next run recovers from
// at any point (the power cuts and the fault injection prove it), where
// going on past a broken one could lose the log.
//
// The run's states, and the function for each step:
//
//   start ──Run::start_up()──> settings read
//     │ lock_mail_log(), lock_spool()                        [7 from here on]
//     v
//   locked ──recover_interrupted_rewrite()──> log under its own name  [6]
//     │ log_end_checked(): a torn record of an interrupted walk cut   [8]
//     v
//   log open ──note_walk("walk <identity> <length>")──> walk noted    [4]
//     │ work(): records appended and flushed
//     v
//   walked ──store_records(): synced, directory synced, note cleared  [1, 5]
//     │ reorganise() when a mail was found, or records_wait_for_rewrite():
//     │ records behind the block (has_uncounted_records())
//     v
//   rewriting ──eval_amountfile():
//     │   write_note("<identity> <name>")                             [3]
//     │   rename(log, TMPMADM.MRX), sync_log_directory()              [2, 5]
//     │   new log written, synced, directory synced                   [5]
//     │   remove(TMPMADM.MRX), sync_log_directory()                   [5]
//     v
//   done ──back to the start directory; the locks go with the Run.
//
// The invariants, each with the test that proves it (that a broken one
// aborts: Invariants.BrokenOneAbortsNamingItsNumber):
//
//   1. The walk's records are synced, and the log's directory with them,
//      before anything moves the log: a rewrite starts only on a log whose
//      stream was closed after a sync that succeeded.
//      Proved by: tests/power_cut/power_cut.sh (every cut during the walk
//      and the rewrite), tests/fault_injection/fault_injection.sh (every
//      failed sync: no record lost, none counted twice).
//   2. A file of the temporary name is a complete copy of the log: it is
//      the log itself, moved (its identity is the one noted), never a
//      partial or stale copy.
//      Proved by: RewriteWriteError.KeepsTheOldLog,
//      RunE2E.InterruptedRewriteIsRecoveredBeforeAnythingIsAppended.
//   3. The note "<identity> <host name>" is written and synced before each
//      move of the log.
//      Proved by: RewriteLocked.NoteKeepsTheStoredNameForTheRecovery.
//   4. While the walk appends, the note marks records not yet synced
//      ("walk <identity> <length>"); it is cleared only once they are.
//      Proved by: SafetyE2E.TornLastRecordOfAnInterruptedWalkIsCutOff.
//   5. Every rename, creation and removal in the log's directory is
//      followed by a sync of that directory before the run goes on.
//      Proved by: tests/power_cut/power_cut.sh.
//   6. A trace under the temporary name is restored only when it is the
//      run's own: a plain file whose identity the note gives.
//      Proved by: RewriteRecoverNote.OnlyTheTemporaryFileLeft,
//      SafetyE2E.NothingButAFileOfTheTemporaryNameIsATraceOfARewrite.
//   7. The log's lock is held from before the recovery to the end of the
//      run.
//      Proved by: RunE2E.SecondRunWhileLockedTouchesNothing.
//   8. Nothing is appended behind an end of the log that could not be
//      read: the walk starts only on a log whose last line is known ended.
//      Proved by: SafetyE2E.FailedReadOfTheLogsEndEndsTheRunBeforeTheWalk.
//   9. Once the recovery has run, every record of a log that talmailctl
//      archive worked on stands in exactly one of the live log and the
//      archive (its steps: maillog/archive.cc).
//      Proved by: the archive's cases of tests/fault_injection/fault_injection.sh
//      and tests/power_cut/power_cut.sh, ArchiveE2E/ArchiveRecovery.*.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace talmail {

// Says which invariant broke, then aborts.
[[noreturn]] void invariant_broken(int number);

// Aborts, naming the invariant, unless `holds()`.
template <typename Holds>
void check_invariant(int number, Holds holds) {
  if (!holds()) invariant_broken(number);
}

// What a check reads may itself fail (a disk error, a fault injected): that
// tells nothing of the invariant, which breaks only where what is stored
// differs from `expected`.
inline bool stored_unless_unreadable(const dos::StatusOr<std::string>& stored,
                                     std::string_view expected) {
  return !stored.ok() || *stored == expected;
}

// The same for the lock file's note, whose first line is what was noted:
// the lines the lock carries for the next run follow it.
inline bool noted_unless_unreadable(const dos::StatusOr<std::string>& stored,
                                    std::string_view noted) {
  return !stored.ok() || stored->starts_with(noted);
}

}  // namespace talmail
