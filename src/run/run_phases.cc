#include "run/run_phases.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "common/run_state.h"
#include "common/text.h"
#include "diag/errlog.h"
#include "maillog/rewrite.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/lock.h"
#include "platform/text_file.h"
#include "run/run_scan.h"

namespace talmail {
namespace {

bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':';
}

void no_spool_drive() {
  dos::print("You did not specify the drive in the environment variable WAFSPOOL !\n");
  dos::print("=> drive:\\path     e.g. 'c:\\waffle\\spool'\n\n");
}

void no_log_drive() {
  dos::print("You did not specify the drive in argument 1 for TALMAIL !\n");
  dos::print("=> drive:\\path\\file     e.g. 'c:\\waffle\\admin\\mailadm'\n\n");
}

// "C:" and the directory, as a DOS path that names it from the root.
std::string directory_path(int drive, const std::string& directory) {
  return std::string(1, static_cast<char>('A' + drive)) + ":" + directory;
}

bool sync_directory_of(std::string_view path) {
  dos::PathPlace where;
  if (!dos::place_of(path, where)) return false;
  return dos::sync_directory(directory_path(where.drive, where.directory));
}

// Another run holds `what` (the maillogfile, the spool directory) locked.
void held_by_another_run(std::string_view what, const std::string& path) {
  dos::print("Sorry, another TALMAIL is working on " + std::string(what) + " >" + path +
             "<, try again later.\n\n");
  write_errlog_value("RUN: Another TALMAIL is working on " + std::string(what) + " <", path, ">.");
}

// Readers (talmailctl's report and check) hold the lock shared for as long
// as they read the log, which is seconds at most: a run waits that long for
// them, where giving up would leave the batch it was started for uncounted.
constexpr int kReaderWaitSeconds = 5;

bool lock_mail_log(const std::string& outlogfile, const LogPlace& place) {
  std::string path = lock_path(outlogfile, place);
  switch (loglock.acquire(path, kReaderWaitSeconds)) {
    case dos::LockResult::kLocked:
      // The note kept in it is worth something only when its name lasts.
      if (loglock.created() && !sync_directory_of(path)) break;
      return true;
    case dos::LockResult::kBusy:
      held_by_another_run("maillogfile", outlogfile);
      return false;
    case dos::LockResult::kReadersOnly:
      dos::print("Sorry, talmailctl is still reading maillogfile >" + outlogfile + "< after " +
                 std::to_string(kReaderWaitSeconds) + " seconds, try again later.\n\n");
      write_errlog_value("RUN: Readers still hold maillogfile <", outlogfile, ">.");
      return false;
    case dos::LockResult::kRefused:
      // Its note would be written into whatever it leads to.
      dos::print("Sorry, the lock file >" + path + "< of maillogfile >" + outlogfile + "< is " +
                 loglock.refusal() +
                 ", not a file of its own: remove it, the next run makes it "
                 "anew !\n\n");
      write_errlog_value("RUN: Lock file <", path, "> is not a file of its own.");
      return false;
    case dos::LockResult::kMissing:
    case dos::LockResult::kFailed:
      break;
  }
  int error = dos::last_error();
  dos::print("Sorry, cannot lock maillogfile >" + outlogfile + "< with >" + path +
             "<: " + dos::error_text(error) + ".\n\n");
  write_errlog_value("RUN: Cannot lock maillogfile <", outlogfile, ">.");
  return false;
}

// A rewrite writes the new log under one name; any other name of the file
// would keep the old content, records that the next rewrite counts again.
bool log_has_one_name(const std::string& outlogfile, const LogPlace& place) {
  if (!place.found) return true;
  dos::EntryFacts facts = dos::entry_facts(beside_log(place, place.name));
  if (facts.kind != dos::FileKind::kPlain || facts.names <= 1) return true;
  dos::print("Sorry, the maillogfile >" + outlogfile + "< has " + std::to_string(facts.names) +
             " names (hard links), a reorganisation would keep only one: remove the others !\n\n");
  write_errlog_value("RUN: Maillogfile <", outlogfile, "> has more than one name.");
  return false;
}

// Two runs over one spool would share its work lists: one takes the spool
// directory itself, so that nothing new lies in the spool.  A spool that
// cannot be found is left to the change into it, which says so.
bool lock_spool(const std::string& spool) {
  switch (spoollock.acquire_directory(spool)) {
    case dos::LockResult::kLocked:
      return true;
    case dos::LockResult::kBusy:
      held_by_another_run("spool directory", spool);
      return false;
    case dos::LockResult::kReadersOnly:
    case dos::LockResult::kRefused:
    case dos::LockResult::kMissing:
    case dos::LockResult::kFailed:
      break;
  }
  int error = dos::last_error();
  if (error == ENOENT || error == ENOTDIR) return true;
  dos::print("Sorry, cannot lock spool directory >" + spool + "<: " + dos::error_text(error) +
             ".\n\n");
  write_errlog_value("RUN: Cannot lock spool directory <", spool, ">.");
  return false;
}

bool recover(const LogPlace& place) {
  if (!place.found) return true;
  return recover_interrupted_rewrite(log_directory(place), place.name) == 1;
}

// While the walk appends, the lock file's note says so: "walk", the log's
// identity and its length before the first record.  A note still saying so
// at the next start means that the walk never got to sync its records.
constexpr std::string_view kWalkNote = "walk ";

// The walk's note could not be read or written: a record torn by a power cut
// during this walk, or the last, may then go uncut.
void walk_note_failed() {
  dos::print("Sorry, could not note the walk in >" + std::string(kLockName) +
             "<: " + dos::error_text(dos::last_error()) + ".\n");
  write_errlog("RUN: Cannot note the walk in the lock file.");
  failed_on_the_way = true;
}

std::string walk_mark() {
  return std::string(kWalkNote) + counth.identity() + " ";
}

// The note of an interrupted walk of this log; none when no walk of it was
// interrupted.
std::optional<std::string> interrupted_walk_note() {
  std::optional<std::string> note = loglock.read_note();
  if (!note) walk_note_failed();
  if (!note || !note->starts_with(walk_mark())) return std::nullopt;
  return note;
}

// The length the log had before that walk appended to it.
int64_t walk_start(const std::string& note) {
  return leading_number(std::string_view(note).substr(walk_mark().size()));
}

// TALMAIL ends every line it writes: a last line without a line end behind
// what an interrupted walk found is what a power cut left of a record being
// appended, and would be counted for what it is not.  Its text goes to the
// error log, where it can be found.
void cut_torn_record(const std::optional<std::string>& interrupted) {
  constexpr std::size_t kShownRoom = 200;
  if (!interrupted) return;
  int64_t keep = walk_start(*interrupted);
  if (keep < 0) return;
  std::string cut;
  switch (counth.cut_unended_line(keep, kShownRoom, cut)) {
    case 0:
      return;
    case 1:
      dos::print("Sorry, the last line of maillogfile >" + counth_path +
                 "< had no line end (an interrupted write), it was cut off: >" + caret(cut) +
                 "<\n");
      write_errlog_value("RUN: Unended last line cut off the maillogfile: <", cut, ">.");
      break;
    default:
      dos::print("Sorry, could not read the end of maillogfile >" + counth_path +
                 "<: " + dos::error_text(dos::last_error()) + ".\n");
      write_errlog_value("RUN: Cannot read the end of maillogfile <", counth_path, ">.");
      break;
  }
  failed_on_the_way = true;
}

void note_walk(std::string_view note) {
  if (!loglock.write_note(note)) walk_note_failed();
}

// Notes this walk; in a layout whose work lists live in memory, with the
// jobs that an interrupted walk logged, which are returned to be left out.
SiteJobs begin_walk(LayoutKind layout, const std::optional<std::string>& interrupted) {
  std::string note = walk_mark() + std::to_string(counth.length());
  if (layout == LayoutKind::kBoard) {
    note_walk(note);
    return {};
  }
  std::string carried;
  SiteJobs logged =
      interrupted ? jobs_logged_before(*interrupted, counth.length(), carried) : SiteJobs{};
  note_walk(note + "\n" + carried);
  if (!logged.empty()) {
    dos::print("Jobs already counted by an interrupted run, not counted again: " +
               std::to_string(logged.size()) + "\n");
  }
  return logged;
}

// The records of the walk are on disk before anything moves the log, and
// before a run that rewrites nothing ends.
void store_records(const LogPlace& place) {
  // The reason of the first step that failed.
  int error = 0;
  auto failed = [&error](bool done) {
    if (!done && error == 0) error = dos::last_error() != 0 ? dos::last_error() : EIO;
  };
  failed(counth.sync());
  failed(counth.close());
  if (error == 0 && place.found) failed(dos::sync_directory(log_directory(place)));
  if (error == 0) {
    // Synced: no record of the walk can be torn any more.
    note_walk("");
    return;
  }
  logbroken = true;
  failed_on_the_way = true;
  dos::print("Sorry, could not store output logfile >" + counth_path +
             "< on disk: " + dos::error_text(error) + ".\n\n");
  write_errlog("ERROR: Cannot write to output logfile....");
}

// A normal end is 1, as ever; with TALMAIL_EXIT=unix it says, as cron and
// systemd expect, whether anything failed on the way: 0 or 3.
int normal_end_status() {
  std::optional<std::string> mode = dos::getenv("TALMAIL_EXIT");
  if (!mode || *mode != "unix") return 1;
  return failed_on_the_way ? 3 : 0;
}

void reorganise(const LogPlace& place, int olddisk) {
  if (!place.has_drive) {
    no_log_drive();
    return;
  }
  dos::setdisk(place.drive);
  if (dos::chdir(place.directory) != 0) {
    dos::print("Admin directory does not seem to exist !\n\n");
    dos::setdisk(olddisk);
    dos::exit(1);
  }
  if (sdb) dos::print("Changed to Admin directory for mail file summary !\n");
  dos::print("\nReorganisation of maillogfile started ...... ");
  if (eval_amountfile(place.name) != 1) failed_on_the_way = true;
  dos::print(" DONE !\n\n");
}

}  // namespace

std::string log_directory(const LogPlace& place) {
  return directory_path(place.drive, place.directory);
}

std::string beside_log(const LogPlace& place, std::string_view name) {
  std::string path = log_directory(place);
  if (path.back() != '\\') path += '\\';
  return path + std::string(name);
}

// A log of the temporary file's name would be removed by every rewrite, one
// of the lock file's name emptied by its note.
bool has_reserved_name(const std::string& outlogfile) {
  std::size_t cut = outlogfile.find_last_of("\\/:");
  std::string name =
      dos::upper_case(cut == std::string::npos ? outlogfile : outlogfile.substr(cut + 1));
  return name == dos::upper_case(kTempName) || name == dos::upper_case(kLockName);
}

// Where the log's directory cannot be found the lock fails as the open of
// the log would.
std::string lock_path(const std::string& outlogfile, const LogPlace& place) {
  if (place.found) return beside_log(place, kLockName);
  std::size_t last = outlogfile.find_last_of("\\/");
  std::size_t keep = last != std::string::npos ? last + 1 : has_drive(outlogfile) ? 2 : 0;
  return outlogfile.substr(0, keep) + std::string(kLockName);
}

std::optional<SpoolPlace> spool_place(const std::string& spooldir) {
  std::size_t first = spooldir.find('\\');
  if (!has_drive(spooldir) || first == std::string::npos) return std::nullopt;
  SpoolPlace place;
  place.drive = dos::drive_number(spooldir[0]);
  place.directory = dos::upper_case(spooldir.substr(first));
  place.path = spooldir.substr(0, 2) + place.directory;
  return place;
}

LogPlace log_place(std::string_view outlogfile) {
  LogPlace place;
  place.has_drive = has_drive(outlogfile);
  dos::PathPlace where;
  if (!dos::place_of(outlogfile, where)) return place;
  place.found = true;
  place.drive = where.drive;
  place.directory = std::move(where.directory);
  place.name = std::move(where.name);
  return place;
}

int run_phases(const Settings& settings) {
  if (has_reserved_name(settings.outlogfile)) {
    dos::print("Sorry, the maillogfile >" + settings.outlogfile +
               "< has the name of a file that TALMAIL keeps beside it, choose another name !\n\n");
    write_errlog_value("RUN: Maillogfile <", settings.outlogfile,
                       "> has the name of a file that TALMAIL keeps beside it.");
    return 1;
  }
  LogPlace place = log_place(settings.outlogfile);
  // A log whose directory is missing fails at its open, which says so; one
  // that could not be looked for must not be written beside its lock.
  if (!place.found && dos::last_error() != ENOENT) {
    int error = dos::last_error();
    dos::print("Sorry, cannot look up maillogfile >" + settings.outlogfile +
               "<: " + dos::error_text(error) + ".\n\n");
    write_errlog_value("RUN: Cannot look up maillogfile <", settings.outlogfile, ">.");
    return 1;
  }
  if (!log_has_one_name(settings.outlogfile, place)) return 1;
  std::optional<SpoolPlace> spool = spool_place(settings.spooldir);
  if (!lock_mail_log(settings.outlogfile, place)) return 1;
  if (spool && !lock_spool(spool->path)) return 1;
  if (!recover(place)) return 1;

  // The file itself, where the path is a link to it: the rewrite replaces
  // it there, and the link goes on leading to the new log.
  counth = dos::File::open(place.found ? beside_log(place, place.name) : settings.outlogfile, "a+");
  counth_path = settings.outlogfile;
  if (!counth.is_open()) {
    dos::print("Sorry, cannot open output logfile >" + settings.outlogfile + "<.\n\n");
    write_errlog("ERROR: Cannot open output logfile....");
    dos::exit(1);
  }
  std::optional<std::string> interrupted = interrupted_walk_note();
  cut_torn_record(interrupted);
  SiteJobs logged = begin_walk(settings.layout, interrupted);
  std::string actdir;
  if (!dos::getcurdir(0, actdir)) {
    int error = dos::last_error();
    dos::print("Sorry, could not read the current directory: " + dos::error_text(error) + ".\n\n");
    write_errlog("RUN: Cannot read the current directory.");
    counth.close();
    return 1;
  }
  std::string actdir2 = dos::upper_case("\\" + actdir);

  if (!spool) {
    no_spool_drive();
    counth.close();
    return 1;
  }
  int olddisk = dos::getdisk();
  dos::setdisk(spool->drive);
  if (dos::chdir(spool->directory) != 0) {
    int error = dos::last_error();
    dos::print("Sorry, could not change to directory >" + spool->directory + "<.\n\n");
    dos::perror("chdir()", error);
    counth.close();
    dos::exit(-11);
  }
  if (sdb) dos::print("Before \"work(boxlistfile);\"\n");
  work(settings.boxlistfile, settings.layout, std::move(logged));
  if (sdb) dos::print("Behind \"work(boxlistfile);\"\n");
  store_records(place);

  if (logbroken) {
    failed_on_the_way = true;
    dos::print("The maillogfile was not reorganised, since a record could not be written.\n\n");
  } else if (doreorg == 1) {
    reorganise(place, olddisk);
  } else {
    dos::print("Now new email was found, no maillogfile reorganisation needed.\n\n");
  }

  dos::setdisk(olddisk);
  if (dos::chdir(actdir2) != 0) {
    int error = dos::last_error();
    dos::print("Sorry, could not change back to directory >" + actdir2 + "<.\n");
    dos::perror("chdir()", error);
    dos::exit(-1);
  }
  dos::print("\n");
  return normal_end_status();
}

}  // namespace talmail
