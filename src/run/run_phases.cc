#include "run/run.h"

#include <optional>
#include <utility>
#include <vector>

#include "board/file_names.h"
#include "board/lock_note.h"
#include "board/places.h"
#include "common/text.h"
#include "diag/reporter.h"
#include "maillog/archive.h"
#include "maillog/invariants.h"
#include "maillog/log_tail.h"
#include "maillog/rewrite.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/lock.h"
#include "platform/lock_holders.h"
#include "platform/text_file.h"
#include "run/owner_refusal.h"
#include "run/run_scan.h"

namespace talmail {
namespace {

void no_spool_drive(Reporter& reporter) {
  reporter.say("You did not specify the drive in the environment variable WAFSPOOL !\n");
  reporter.say("=> drive:\\path     e.g. 'c:\\waffle\\spool'\n\n");
}

void no_log_drive(Reporter& reporter) {
  reporter.say("You did not specify the drive in argument 1 for TALMAIL !\n");
  reporter.say("=> drive:\\path\\file     e.g. 'c:\\waffle\\admin\\mailadm'\n\n");
}

// How the messages name the run's files: as the board's files write them; a
// node's configuration names host paths, and its run's messages show those.
struct ShownNames {
  std::string log;
  std::string spool;
  bool host = false;
  // A path that the run makes up, such as the lock file's beside the log.
  std::string of(const std::string& dos_path) const {
    return host ? dos::host_path_of(dos_path).value_or(dos_path) : dos_path;
  }
};

ShownNames shown_names(const std::optional<NodeConfig>& node, const std::string& outlogfile,
                       const std::optional<SpoolPlace>& spool) {
  if (node) return {node->log, node->spool, true};
  return {outlogfile, spool ? spool->path : std::string(), false};
}

dos::Status sync_directory_of(std::string_view path) {
  dos::StatusOr<dos::PathPlace> where = dos::place_of(path);
  if (!where.ok()) return where.status();
  return dos::sync_directory(directory_path(where->drive, where->directory));
}

// Another run holds `what` (the maillogfile, the spool directory) locked.
void held_by_another_run(std::string_view what, const std::string& path, Reporter& reporter) {
  std::string prefix = "RUN: Another TALMAIL is working on " + std::string(what) + " <";
  reporter.report("Sorry, another TALMAIL is working on " + std::string(what) + " >" + path +
                      "<, try again later.\n\n",
                  {prefix, path, ">."});
}

// Readers (talmailctl's report, check and queue) hold the lock shared only
// while they choose the file to read and note its length, which takes
// milliseconds: a run waits a little for them, where giving up would leave
// the batch it was started for uncounted.  Whoever holds it longer is no
// such reader, and is named.
constexpr int kReaderWaitSeconds = 5;

// " (pid 1234 (flock))" of the holders that `loglock` met, or nothing when
// none could be named.
std::string held_by(const dos::FileLock& loglock) {
  const std::optional<std::vector<dos::LockHolder>>& holders = loglock.holders();
  if (!holders || holders->empty()) return "";
  return " (" + caret(dos::holders_text(*holders)) + ")";
}

// A lock file longer than a note: not read, since no run wrote it so.
void note_too_long(const std::string& outlogfile, const std::string& path,
                   const dos::Status& failed, Reporter& reporter) {
  reporter.report("Sorry, the lock file >" + path + "< of maillogfile >" + outlogfile +
                      "< is too large: " + failed.text() +
                      "; remove it while no run is working, the next run makes it anew !\n\n",
                  {"RUN: Lock file <", path, "> is too large for a note."});
}

bool lock_mail_log(const std::string& outlogfile, const ShownNames& shown, const LogPlace& place,
                   dos::FileLock& loglock, Reporter& reporter) {
  std::string path = lock_path(outlogfile, place);
  std::string shown_lock = shown.of(path);
  dos::Status failed;
  switch (loglock.acquire(path, kReaderWaitSeconds)) {
    case dos::LockResult::kLocked:
      if (loglock.created()) {
        // The board's group may read what the run's user writes.
        if (place.found) failed = loglock.take_group_of(beside_log(place, place.name));
        // The note kept in it is worth something only when its name lasts.
        if (failed.ok()) failed = sync_directory_of(path);
      }
      if (failed.ok()) failed = loglock.note_fits();
      if (failed.error() == EFBIG) {
        note_too_long(shown.log, shown_lock, failed, reporter);
        return false;
      }
      if (failed.ok()) return true;
      break;
    case dos::LockResult::kBusy:
      held_by_another_run("maillogfile", shown.log, reporter);
      return false;
    case dos::LockResult::kReadersOnly: {
      std::string holders = held_by(loglock);
      reporter.report("Sorry, a reader still holds maillogfile >" + shown.log + "< after " +
                          std::to_string(kReaderWaitSeconds) + " seconds" + holders +
                          ", try again later.\n\n",
                      {"RUN: A reader still holds maillogfile <", shown.log, ">" + holders + "."});
      return false;
    }
    case dos::LockResult::kRefused:
      // Its note would be written into whatever it leads to.
      reporter.report("Sorry, the lock file >" + shown_lock + "< of maillogfile >" + shown.log +
                          "< is " + loglock.refusal() +
                          ", not a file of its own: remove it, the next run makes it "
                          "anew !\n\n",
                      {"RUN: Lock file <", shown_lock, "> is not a file of its own."});
      return false;
    case dos::LockResult::kMissing:
    case dos::LockResult::kFailed:
      failed = loglock.failure();
      break;
  }
  reporter.report("Sorry, cannot lock maillogfile >" + shown.log + "< with >" + shown_lock +
                      "<: " + failed.reason() + ".\n\n",
                  {"RUN: Cannot lock maillogfile <", shown.log, ">."});
  return false;
}

// What the run says of a log that log_refusal() refuses.
bool log_accepted(const LogRefusal& refusal, const std::string& shown_log, Reporter& reporter) {
  switch (refusal.reason) {
    case LogRefusal::Reason::kNone:
      return true;
    case LogRefusal::Reason::kReservedName:
      reporter.report(
          "Sorry, the maillogfile >" + shown_log +
              "< has the name of a file that TALMAIL keeps beside it, choose another name !\n\n",
          {"RUN: Maillogfile <", shown_log,
           "> has the name of a file that TALMAIL keeps beside it."});
      return false;
    case LogRefusal::Reason::kSeveralNames:
      reporter.report(
          "Sorry, the maillogfile >" + shown_log + "< has " + std::to_string(refusal.names) +
              " names (hard links), a reorganisation would keep only one: remove the others !\n\n",
          {"RUN: Maillogfile <", shown_log, "> has more than one name."});
      return false;
  }
  return true;
}

// Two runs over one spool would share its work lists: one takes the spool
// directory itself, so that nothing new lies in the spool.  A spool that
// cannot be found is left to the change into it, which says so.
bool lock_spool(const std::string& spool, const std::string& shown, dos::FileLock& spoollock,
                Reporter& reporter) {
  switch (spoollock.acquire_directory(spool)) {
    case dos::LockResult::kLocked:
      return true;
    case dos::LockResult::kBusy:
      held_by_another_run("spool directory", shown, reporter);
      return false;
    case dos::LockResult::kReadersOnly:
    case dos::LockResult::kRefused:
    case dos::LockResult::kMissing:
    case dos::LockResult::kFailed:
      break;
  }
  const dos::Status& failed = spoollock.failure();
  if (failed.error() == ENOENT || failed.error() == ENOTDIR) return true;
  reporter.report(
      "Sorry, cannot lock spool directory >" + shown + "<: " + failed.reason() + ".\n\n",
      {"RUN: Cannot lock spool directory <", shown, ">."});
  return false;
}

// An archive stopped by a crash leaves its records in both files until it
// is finished or undone: before the walk appends anything.
bool recover_archive(const LogPlace& place, const ShownNames& shown, dos::FileLock& loglock,
                     Reporter& reporter) {
  dos::StatusOr<RecoveredArchive> recovered = recover_interrupted_archive(place, loglock);
  if (!recovered.ok()) {
    reporter.report(
        "Sorry, could not finish or undo the archive stopped beside >" + shown.log +
            "<: " + recovered.status().text() + " !\n\n",
        {"RECOVER: Could not finish or undo the archive stopped beside <", shown.log, ">."});
    return false;
  }
  if (recovered->done == ArchiveRecovery::kFinished) {
    reporter.report(
        "Unfinished archive found: finished, >" + recovered->name + "< holds its records.\n",
        {"RECOVER: Unfinished archive found, finished into <", recovered->name, ">."});
  } else if (recovered->done == ArchiveRecovery::kUndone) {
    reporter.report(
        "Unfinished archive found: undone, >" + shown.log + "< holds every record.\n",
        {"RECOVER: Unfinished archive found, undone: <", shown.log, "> holds every record."});
  }
  return true;
}

// At most one of the two traces stands: an archive starts only on a log
// that no rewrite has moved, a rewrite only once an archive is recovered.
// The archive's first, while the directory is as the stopped run left it.
bool recover(const LogPlace& place, const ShownNames& shown, dos::FileLock& loglock,
             Reporter& reporter) {
  if (!place.found) return true;
  if (!recover_archive(place, shown, loglock, reporter)) return false;
  return recover_interrupted_rewrite(log_directory(place), place.name, loglock, reporter);
}

// While the walk appends, the lock file's note says so (walk_note()).  A
// note still saying so at the next start means that the walk never got to
// sync its records.

// The walk's note could not be read or written: a record torn by a power cut
// during this walk, or the last, may then go uncut.
void walk_note_failed(const dos::Status& failed, Reporter& reporter) {
  reporter.fail("Sorry, could not note the walk in >" + std::string(kLockName) +
                    "<: " + failed.reason() + ".\n",
                "RUN: Cannot note the walk in the lock file.");
}

// The log's length before an interrupted walk of it; none when no walk of
// it was interrupted.
std::optional<int64_t> interrupted_walk(const MailLog& counth,
                                        const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  return interrupted_walk_length(*stored, counth.stream.identity());
}

void log_end_unreadable(const MailLog& counth, const dos::Status& failed, Reporter& reporter) {
  reporter.report("Sorry, could not read the end of maillogfile >" + counth.path +
                      "<: " + failed.reason() + ".\n",
                  {"RUN: Cannot read the end of maillogfile <", counth.path, ">."});
}

// TALMAIL ends every line it writes: a last line without a line end behind
// what an interrupted walk found (`keep`, the length the log had before
// that walk appended to it) is what a power cut left of a record being
// appended, and would be counted for what it is not.  Its text goes to the
// error log, where it can be found.  The failure when the log's end could
// not be read.
dos::Status cut_torn_record(MailLog& counth, std::optional<int64_t> keep, Reporter& reporter) {
  constexpr std::size_t kShownRoom = 200;
  if (!keep) return dos::Status();
  std::string cut;
  dos::StatusOr<bool> cut_off = counth.stream.cut_unended_line(*keep, kShownRoom, cut);
  if (!cut_off.ok()) return cut_off.status();
  if (*cut_off) {
    reporter.fail("Sorry, the last line of maillogfile >" + counth.path +
                      "< had no line end (an interrupted write), it was cut off: >" + caret(cut) +
                      "<\n",
                  {"RUN: Unended last line cut off the maillogfile: <", cut, ">."});
  }
  return dos::Status();
}

// The walk appends only behind a last line it has seen: where the end of
// the log cannot be read, a torn record might stay and be counted, or the
// first record be glued onto a line without an end.  The run then ends
// before the walk, with the walk's note as it was, so that the next run
// looks at the same end again; the jobs stay in the spool for it.
bool log_end_checked(MailLog& counth, std::optional<int64_t> interrupted, Reporter& reporter) {
  dos::Status cut = cut_torn_record(counth, interrupted, reporter);
  if (!cut.ok()) {
    log_end_unreadable(counth, cut, reporter);
    return false;
  }
  if (counth.stream.ends_with_line_end().has_value()) return true;
  log_end_unreadable(
      counth, dos::Status(counth.stream.read_error(), "reading the end of", counth.path), reporter);
  return false;
}

void note_walk(std::string_view note, dos::FileLock& loglock, Reporter& reporter) {
  dos::Status noted = loglock.write_note(note);
  if (!noted.ok()) {
    walk_note_failed(noted, reporter);
    return;
  }
  check_invariant(4, [&] { return noted_unless_unreadable(loglock.read_note(), note); });
}

void counted_jobs_failed(const std::string& what, const dos::Status& failed, std::string_view fix,
                         Reporter& reporter) {
  reporter.report("Sorry, " + what + ": " + failed.reason() + ", nothing is counted until " +
                      std::string(fix) + ".\n",
                  {"RUN: Cannot use the counted jobs <", failed.path(), ">."});
}

// The jobs that runs have counted in a spool that only they can tell them
// in, what a stopped run left pending settled from the log: none, told
// already, when they cannot be had.  The run then ends before its walk,
// since it would count them again.
std::optional<JobDatabase> open_counted_jobs(const LogPlace& place, MailLog& counth,
                                             const std::optional<std::string>& stored,
                                             Reporter& reporter) {
  std::string path = dos::host_path_of(beside_log(place, kCountedJobsName)).value_or("");
  if (stored && holds_counted_job_lines(*stored)) {
    counted_jobs_failed(
        "the lock file >" + std::string(kLockName) +
            "< names jobs counted by an earlier TALMAIL, which kept them there",
        dos::Status::with_reason(EEXIST, "jobs noted the old way", "reading", kLockName),
        "the waiting mail was delivered (uuxqt) and the lock file removed", reporter);
    return std::nullopt;
  }
  dos::StatusOr<JobDatabase> counted =
      JobDatabase::open(path, place.name, JobDatabase::Access::kRun);
  if (!counted.ok()) {
    counted_jobs_failed("cannot open the counted jobs >" + path + "<", counted.status(),
                        "it can be opened (see \"talmailctl check\")", reporter);
    return std::nullopt;
  }
  dos::StatusOr<int64_t> settled = counted.value().settle_pending(counth.stream);
  if (!settled.ok()) {
    counted_jobs_failed("cannot settle the jobs a stopped run left in >" + path + "<",
                        settled.status(), "they can be settled", reporter);
    return std::nullopt;
  }
  return std::move(counted.value());
}

void say_met(const JobDatabase& counted, Reporter& reporter) {
  if (counted.met() == 0) return;
  reporter.say("Jobs already counted by an earlier run, not counted again: " +
               std::to_string(counted.met()) + "\n");
}

// The records of the walk are on disk before anything moves the log, and
// before a run that rewrites nothing ends.
void store_records(const LogPlace& place, MailLog& counth, dos::FileLock& loglock,
                   Reporter& reporter) {
  // The first step that failed, as it failed: the stream keeps the failure
  // of its sync or close, which a later call cannot change.
  dos::Status failed;
  if (!counth.stream.sync()) failed = counth.stream.write_status();
  if (!counth.stream.close() && failed.ok()) failed = counth.stream.write_status();
  if (failed.ok() && place.found) failed = dos::sync_directory(log_directory(place));
  if (failed.ok()) {
    // Synced: no record of the walk can be torn any more.
    note_walk("", loglock, reporter);
    return;
  }
  counth.broken = true;
  reporter.fail("Sorry, could not store output logfile >" + counth.path +
                    "< on disk: " + failed.reason() + ".\n\n",
                "ERROR: Cannot write to output logfile....");
}

// A normal end is 1, as ever; with TALMAIL_EXIT=unix it says, as cron and
// systemd expect, whether anything failed on the way: 0 or 3.
int normal_end_status(const Reporter& reporter) {
  std::optional<std::string> mode = dos::getenv("TALMAIL_EXIT");
  if (!mode || *mode != "unix") return 1;
  return reporter.failed_on_the_way() ? 3 : 0;
}

// Records behind the log's summary block are what a run left that stopped
// after its walk (killed, or out of space in its rewrite): a run without
// new mail rewrites them too, so that the totals need not wait for the next
// mail.  A log without a drive is never rewritten.  Where the log's end
// cannot be read, the rewrite, which reads all of it, says what fails.
bool records_wait_for_rewrite(const LogPlace& place, const MailLog& counth, Reporter& reporter) {
  if (!place.found || !place.has_drive) return false;
  dos::StatusOr<bool> waiting = has_uncounted_records(beside_log(place, place.name));
  if (!waiting.ok()) {
    log_end_unreadable(counth, waiting.status(), reporter);
    reporter.mark_failed();
    return true;
  }
  if (*waiting) {
    reporter.say(
        "Records not yet counted in a summary block were found, the maillogfile is reorganised.\n");
  }
  return *waiting;
}

// False when the admin directory is missing: the run ends there.
bool reorganise(const LogPlace& place, int olddisk, dos::FileLock& loglock, Reporter& reporter) {
  if (!place.has_drive) {
    no_log_drive(reporter);
    return true;
  }
  dos::setdisk(place.drive);
  if (!dos::chdir(place.directory).ok()) {
    reporter.say("Admin directory does not seem to exist !\n\n");
    dos::setdisk(olddisk);
    return false;
  }
  reporter.trace("Changed to Admin directory for mail file summary !\n");
  reporter.say("\nReorganisation of maillogfile started ...... ");
  if (!eval_amountfile(place.name, loglock, reporter)) reporter.mark_failed();
  reporter.say(" DONE !\n\n");
  return true;
}

}  // namespace

// Where the run's files lie, and how its messages name them.
struct Run::Places {
  std::optional<SpoolPlace> spool;
  ShownNames shown;
  LogPlace place;  // found by the first step
};

// Where the run started, to go back there at its end.
struct Run::Start {
  std::string directory;
  int disk = 0;
};

int Run::run_phases() {
  Places places;
  places.spool = spool_place(settings_.spooldir);
  places.shown = shown_names(node_, settings_.outlogfile, places.spool);
  if (std::optional<int> ended = lock_log_and_spool(places)) return *ended;
  if (!recover(places.place, places.shown, log_lock_, reporter_)) return 1;
  if (std::optional<int> ended = open_log(places)) return *ended;
  Start start;
  if (std::optional<int> ended = enter_spool(places, start)) return *ended;
  if (std::optional<int> ended = walk_spool(places)) return *ended;
  if (std::optional<int> ended = rewrite_log(places, start)) return *ended;
  return go_back(start);
}

// The log's place, one name, the run's user its owner's, both locks.
std::optional<int> Run::lock_log_and_spool(Places& places) {
  const std::string& outlogfile = settings_.outlogfile;
  const std::optional<SpoolPlace>& spool = places.spool;
  const ShownNames& shown = places.shown;
  places.place = log_place(outlogfile);
  const LogPlace& place = places.place;
  if (!log_accepted(log_refusal(outlogfile, place), shown.log, reporter_)) return 1;
  // A log whose directory is missing fails at its open, which says so; one
  // that could not be looked for must not be written beside its lock.
  if (!place.found && place.status.error() != ENOENT) {
    reporter_.report(
        "Sorry, cannot look up maillogfile >" + shown.log + "<: " + place.status.reason() + ".\n\n",
        {"RUN: Cannot look up maillogfile <", shown.log, ">."});
    return 1;
  }
  if (!run_may_write_log_files(outlogfile, place, reporter_)) return 1;
  if (!lock_mail_log(outlogfile, shown, place, log_lock_, reporter_)) return 1;
  if (spool && !lock_spool(spool->path, shown.spool, spool_lock_, reporter_)) return 1;
  return std::nullopt;
}

// A torn record cut, the counted jobs opened where the layout notes them,
// the walk noted.
std::optional<int> Run::open_log(const Places& places) {
  const LogPlace& place = places.place;
  const ShownNames& shown = places.shown;
  // The file itself, where the path is a link to it: the rewrite replaces
  // it there, and the link goes on leading to the new log.
  mail_log_.stream = dos::File::open_state(
      place.found ? beside_log(place, place.name) : settings_.outlogfile, "a+");
  mail_log_.path = shown.log;
  if (!mail_log_.stream.is_open()) {
    reporter_.report("Sorry, cannot open output logfile >" + shown.log + "<.\n\n",
                     "ERROR: Cannot open output logfile....");
    return 1;
  }
  dos::StatusOr<std::string> note = log_lock_.read_note();
  if (!note.ok()) walk_note_failed(note.status(), reporter_);
  std::optional<std::string> stored;
  if (note.ok()) stored = *note;
  std::optional<int64_t> interrupted = interrupted_walk(mail_log_, stored);
  if (!log_end_checked(mail_log_, interrupted, reporter_)) {
    mail_log_.stream.close();
    return 1;
  }
  if (spool_layout(layout_).notes_counted_jobs()) {
    counted_ = open_counted_jobs(place, mail_log_, stored, reporter_);
    if (!counted_) {
      mail_log_.stream.close();
      return 1;
    }
  }
  note_walk(walk_note(mail_log_.stream.identity(), mail_log_.stream.length()), log_lock_,
            reporter_);
  return std::nullopt;
}

// The start directory kept, the spool directory entered.
std::optional<int> Run::enter_spool(const Places& places, Start& start) {
  const std::optional<SpoolPlace>& spool = places.spool;
  const ShownNames& shown = places.shown;
  dos::StatusOr<std::string> actdir = dos::getcurdir(0);
  if (!actdir.ok()) {
    reporter_.report(
        "Sorry, could not read the current directory: " + actdir.status().reason() + ".\n\n",
        "RUN: Cannot read the current directory.");
    mail_log_.stream.close();
    return 1;
  }
  start.directory = dos::upper_case("\\" + *actdir);

  if (!spool) {
    no_spool_drive(reporter_);
    mail_log_.stream.close();
    return 1;
  }
  start.disk = dos::getdisk();
  dos::setdisk(spool->drive);
  if (dos::Status entered = dos::chdir(spool->directory); !entered.ok()) {
    reporter_.say("Sorry, could not change to directory >" +
                  (shown.host ? shown.spool : spool->directory) + "<.\n\n");
    dos::perror("chdir()", entered.error());
    mail_log_.stream.close();
    return -11;
  }
  return std::nullopt;
}

// Every site, every job, one record per mail; the records stored.
std::optional<int> Run::walk_spool(const Places& places) {
  check_invariant(8, [&] { return mail_log_.stream.read_error() == 0; });
  check_invariant(7, [&] { return log_lock_.held(); });
  reporter_.trace("Before \"work(boxlistfile);\"\n");
  // Lost in the spool, the run cannot get back to where it started.
  JobDatabase* counted = counted_ ? &*counted_ : nullptr;
  if (!work(settings_.boxlistfile,
            {reporter_, mail_log_, local_names_, body_only_, mail_found_, layout_, counted})) {
    return -1;
  }
  reporter_.trace("Behind \"work(boxlistfile);\"\n");
  if (counted) say_met(*counted, reporter_);
  store_records(places.place, mail_log_, log_lock_, reporter_);
  return std::nullopt;
}

// The log rewritten with its totals: after new mail, or records found
// behind the block.
std::optional<int> Run::rewrite_log(const Places& places, const Start& start) {
  const LogPlace& place = places.place;
  if (mail_log_.broken) {
    reporter_.mark_failed();
    reporter_.say("The maillogfile was not reorganised, since a record could not be written.\n\n");
  } else if (mail_found_ || records_wait_for_rewrite(place, mail_log_, reporter_)) {
    check_invariant(1, [&] { return !mail_log_.stream.is_open(); });
    if (!reorganise(place, start.disk, log_lock_, reporter_)) return 1;
  } else {
    reporter_.say("Now new email was found, no maillogfile reorganisation needed.\n\n");
  }
  return std::nullopt;
}

// Back to the start directory; the exit code.
int Run::go_back(const Start& start) {
  dos::setdisk(start.disk);
  if (dos::Status back = dos::chdir(start.directory); !back.ok()) {
    reporter_.say("Sorry, could not change back to directory >" + start.directory + "<.\n");
    dos::perror("chdir()", back.error());
    return -1;
  }
  reporter_.say("\n");
  return normal_end_status(reporter_);
}

}  // namespace talmail
