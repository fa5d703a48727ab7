// talmailctl archive: the records of a period moved out of the mail log
// into an archive beside it, under the run's lock.
#include <memory>
#include <optional>
#include <string>

#include "board/places.h"
#include "board/setup.h"
#include "common/text.h"
#include "ctl/command.h"
#include "ctl/path_look.h"
#include "ctl/setup_checkers.h"
#include "maillog/archive.h"
#include "maillog/archive_name.h"
#include "platform/drives.h"
#include "platform/lock.h"
#include "report/log_source.h"
#include "report/log_tally.h"
#include "report/stamp.h"

namespace talmail::ctl {
namespace {

struct ArchiveOptions {
  ConfigFile config;
  std::string before;
  // 0 means not given: the option's check lets only positive numbers through, and run_archive()
  // relies on that.
  int keep_months = 0;
  bool gzip = false;
};

constexpr const char* kDescription =
    "Moves the records dated before a day out of the mail log into an archive beside it, which "
    "ends with the running totals after its last record";

// As long as the run waits for the readers that hold the log's lock: an
// archive started beside a report, or beside another archive, waits for it
// as a run would.
constexpr int kReaderWaitSeconds = 5;

// Builds what archive_records() is to work by: the cut-off day, the compression, and two
// callbacks, one that dates a line and one that names the archive. The callbacks own or share all
// they use, so the order holds no reference to `options` or `place`.
ArchiveOrder order_of(const ArchiveOptions& options, report::Day before, const LogPlace& place) {
  ArchiveOrder order;
  order.before = before;
  order.gzip = options.gzip;
  // Shared, so that copies of the callback go on using one and the same reader.
  auto stamps = std::make_shared<report::StampReader>();
  order.day_of = [stamps](std::string_view line) -> std::optional<int32_t> {
    // A line shorter than 17 bytes is handed over whole, since substr cuts the count to what is
    // there.
    report::Stamp stamp = stamps->read(line.substr(0, 17));
    // No day is given for a line without a dated stamp, rather than a made-up one that would
    // compare as before or after the cut-off.
    if (!stamp.dated) return std::nullopt;
    return stamp.day;
  };
  std::string log_name = place.name;
  bool gzip = options.gzip;
  order.name_of = [log_name, gzip](int32_t first, int32_t last) {
    return archive_name(log_name, report::iso_day(first), report::iso_day(last), gzip);
  };
  return order;
}

// Falls back to the DOS path when no host path can be told, so that a message still names the
// file.
std::string host_of(const std::string& dos_path) {
  return dos::host_path_of(dos_path).value_or(dos_path);
}

// Nothing returned means that `loglock` now holds the lock; the caller owns it, since the recovery
// and the archiving need the same lock object afterwards. Each other outcome becomes a failure
// with exit code kFailed, worded by who or what stands in the way.
std::optional<Failure> lock_log(const std::string& log, const LogPlace& place,
                                dos::FileLock& loglock) {
  std::string lock = host_of(lock_path(log, place));
  switch (loglock.acquire(lock_path(log, place), kReaderWaitSeconds)) {
    case dos::LockResult::kLocked:
      return std::nullopt;
    case dos::LockResult::kBusy:
      return Failure{kFailed, "archive: a talmail run holds " + lock +
                                  ": nothing was changed, try again once it has ended"};
    case dos::LockResult::kReadersOnly:
      return Failure{kFailed, "archive: a reader still holds " + lock + " after " +
                                  std::to_string(kReaderWaitSeconds) +
                                  " seconds: nothing was changed, try again later"};
    case dos::LockResult::kRefused:
      return Failure{kFailed, "archive: the lock file " + lock + " is " + loglock.refusal() +
                                  ", not a file of its own: remove it while no run works"};
    case dos::LockResult::kMissing:
    case dos::LockResult::kFailed:
      break;
  }
  return Failure{kFailed, "archive: cannot lock " + lock + ": " + loglock.failure().reason()};
}

// Called only when something was recovered: whatever is not kFinished is told as undone, so kNone
// must be kept out by the caller.
std::string said(const RecoveredArchive& recovered, const std::string& log) {
  if (recovered.done == ArchiveRecovery::kFinished) {
    return "a stopped archive was finished: " + recovered.name + " holds its records, " + log +
           " the rest";
  }
  return "a stopped archive was undone: " + log + " holds every record again";
}

// --keep-months N: the first day of the month N months before the last
// record's, told by the log itself, never the clock, so that a timer that
// fires late or twice moves the same records.
std::optional<Failure> day_to_keep(const std::string& host, int months, std::string& before) {
  report::LogTally tally{report::DateRange{}};
  report::LogRead read = report::read_log(host, kReaderWaitSeconds, tally);
  if (!read.read) return Failure{kFailed, "archive: " + read.error};
  std::optional<report::Minute> last = tally.finish(host, 0).overview.last;
  if (!last) return Failure{kFailed, "archive: " + host + " holds no dated record"};
  report::Month month = report::month_of(report::day_of(*last));
  before = report::iso_day(report::first_day(month - months));
  return std::nullopt;
}

// Goes from checks that change nothing to the lock, then the recovery, then the archiving. `done`
// gathers the lines for standard output as each step succeeds, and may hold some even when a
// failure is returned: a recovery stays done although the archiving after it fails.
std::optional<Failure> run_archive(const ArchiveOptions& options, std::string& done) {
  // Equal sides mean both options or neither. Neither gives true == true and both give false ==
  // false, each refused; --before alone gives false == true and goes on. An empty --before counts
  // as not given.
  if (options.before.empty() == (options.keep_months == 0)) {
    return Failure{kBadUsage, "archive: give one of --before DATE and --keep-months N"};
  }
  std::string day = options.before;
  // Checked before any file is read, so that a mistyped day ends as bad usage and not as a failure
  // of the setup or the log.
  if (!day.empty() && !report::parse_iso_day(day)) {
    return Failure{kBadUsage, "archive: --before " + day + " is no day (YYYY-MM-DD)"};
  }
  BoardSetup setup = read_board_setup(options.config.path(), options.config.node());
  if (!setup.node_failure.ok()) return Failure{kFailed, setup.node_failure.text()};
  if (setup.config != ConfigRead::kRead) {
    return Failure{kFailed, failed_path(options.config.path(), setup.config_failure)};
  }
  const std::string& log = setup.settings.outlogfile;
  LogPlace place = log_place(log);
  if (!place.found) {
    return Failure{kFailed, "archive: mail log " + log + " (" + host_of(log) +
                                "): its directory cannot be "
                                "reached: " +
                                place.status.reason()};
  }
  // Not for messages alone: day_to_keep() reads the log by this path.
  std::string shown = host_of(beside_log(place, place.name));
  // As the run refuses them: the new log replaces one name only.
  LogRefusal refusal = log_refusal(log, place);
  if (refusal.reason == LogRefusal::Reason::kReservedName) {
    return Failure{kFailed, "archive: mail log " + shown +
                                " has the name of a file that talmail keeps beside it: nothing "
                                "was changed"};
  }
  if (refusal.reason == LogRefusal::Reason::kSeveralNames) {
    return Failure{kFailed, "archive: mail log " + shown + " has " + std::to_string(refusal.names) +
                                " names (hard links), an archive would replace only one: "
                                "nothing was changed, remove the others"};
  }
  if (options.keep_months > 0) {
    if (std::optional<Failure> failed = day_to_keep(shown, options.keep_months, day)) return failed;
  }
  // Holds a value on either way here: --before was parsed above, and day_to_keep() wrote its day
  // with iso_day().
  report::Day before = *report::parse_iso_day(day);
  dos::FileLock loglock;
  if (std::optional<Failure> failed = lock_log(log, place, loglock)) return failed;
  // Comes before the new archive and while the lock is still exclusive, so that archive_records()
  // starts from a log that is whole again.
  dos::StatusOr<RecoveredArchive> recovered = recover_interrupted_archive(place, loglock);
  if (!recovered.ok()) {
    return Failure{kFailed, "archive: a stopped archive beside " + shown +
                                " could not be finished or undone: " + recovered.status().text()};
  }
  // Noted at once, so that the user hears of the recovery even if a later step fails.
  if (recovered->done != ArchiveRecovery::kNone) done += said(*recovered, shown) + "\n";
  // Held shared from here on, but by this one descriptor, which alone
  // writes the note: a run that starts meanwhile waits for the archive as
  // it waits for a reader, and counts its batch once the archive is done.
  dos::Status shared = loglock.share();
  if (!shared.ok()) {
    return Failure{kFailed, "archive: a run took the lock meanwhile: " + shared.text() +
                                "; nothing was changed, try again once it has ended"};
  }
  dos::StatusOr<ArchiveDone> archived =
      archive_records(place, order_of(options, before, place), loglock);
  if (!archived.ok()) {
    return Failure{kFailed, "archive: " + shown + " was not archived: " + archived.status().text() +
                                " (" + host_of(archived.status().path()) + ")"};
  }
  // A refusal arrives with an ok status and its reason in `refused`, so both must be looked at
  // before the counts mean anything.
  if (!archived->refused.empty()) {
    return Failure{kFailed, "archive: " + shown + " was left as it was: " + archived->refused};
  }
  // Success, not failure: a timer that repeats the same cut-off finds nothing left to move and
  // still exits with 0.
  if (archived->moved == 0) {
    done += "No record of " + shown + " is dated before " + day + ": nothing was moved\n";
    return std::nullopt;
  }
  done += counted(archived->moved, "record") + " moved into " +
          host_of(beside_log(place, archived->name)) + "; " + counted(archived->kept, "record") +
          " stay in " + shown + "\n";
  return std::nullopt;
}

}  // namespace

Action add_archive_command(CLI::App& app) {
  // On the heap and shared with the returned action: the parser writes into these fields after
  // this function has returned, and the action reads them later still.
  auto options = std::make_shared<ArchiveOptions>();
  CLI::App* command = app.add_subcommand("archive", kDescription);
  add_config_argument(*command, options->config);
  command
      ->add_option("--before", options->before,
                   "the first day that stays in the live log (YYYY-MM-DD): every record dated "
                   "before it moves")
      ->type_name("DATE");
  command
      ->add_option("--keep-months", options->keep_months,
                   "in place of --before: keep the month of the log's last record and the N "
                   "months before it")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  command->add_flag("--gzip", options->gzip, "compress the archive (gzip), its name ending in .gz");
  command->footer(
      "Run it where talmail runs, with its environment (WAFFLE, TALMAIL_DRIVE_<L>; none with a "
      "node's --config FILE). It takes the run's lock; a stopped archive is finished or undone "
      "first.\nExit codes: 0 archived (or nothing to move), 1 the log was left as it was or a "
      "file could not be read or written, 2 bad usage.");
  // What was done is written before the complaint, in the order it happened. If standard output
  // fails, the exit code is kFailed even when the records were moved.
  return [options]() {
    std::string done;
    std::optional<Failure> failed = run_archive(*options, done);
    if (!done.empty()) {
      if (dos::Status written = write_output(done); !written.ok()) {
        complain("archive: standard output: " + written.reason());
        return kFailed;
      }
    }
    if (failed) {
      complain(failed->text);
      return failed->code;
    }
    return kDone;
  };
}

}  // namespace talmail::ctl
