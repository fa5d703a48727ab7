// The mail log: its path, its directory, the log itself, an interrupted
// rewrite beside it, its lock, and what it holds.
#include "ctl/setup_checkers.h"

#include <utility>

#include "platform/console.h"

#include "board/lock_note.h"
#include "board/node_config.h"
#include "board/places.h"
#include "common/amounts.h"
#include "ctl/path_look.h"
#include "maillog/archive.h"
#include "maillog/rewrite.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/lock.h"
#include "platform/text_file.h"
#include "report/log_source.h"
#include "report/log_tally.h"
#include "report/stamp.h"

namespace talmail::ctl {
namespace {

// Checks the mail log step by step and collects a finding for each step; an empty path, a reserved
// name or an unreachable directory ends the check early. The steps share state through the
// members, so their order in check() matters. The lock probe sets log_lock_held_ and log_lock_,
// which the looks at the temporary file and at a stopped archive rely on. Counting the records
// then sets shape_ and span_, and archive_due judges from span_. check_mail_log makes one object
// for one check and takes the shape out of it at the end.
class MailLogChecker {
 public:
  // Keeps a reference and no copy, so the setup must outlive the checker.
  explicit MailLogChecker(const BoardSetup& setup) : setup_(setup) {}

  // Each early return hands back the single finding made so far and leaves shape_ empty, so the
  // caller then gets no shape either.
  std::vector<Finding> check() {
    std::vector<Finding> findings;
    const std::string& log = setup_.settings.outlogfile;
    PathLook place = look_at(log);
    Finding finding = finding_at("mail log", log, place);
    if (log.empty()) {
      set_problem(finding, "line 2 of the configuration file names no mail log",
                  "write the mail log's path as line 2, e.g. c:\\waffle\\admin\\mailadm");
      findings.push_back(std::move(finding));
      return findings;
    }
    LogPlace log_at = log_place(log);
    // Asked once and used twice: a reserved name ends the check here, while several names are
    // reported by check_log_file, after the file has proved readable and writable.
    LogRefusal refusal = log_refusal(log, log_at);
    if (refusal.reason == LogRefusal::Reason::kReservedName) {
      set_problem(finding,
                  "has the name of a file that talmail keeps beside the log: the run "
                  "refuses it",
                  "give the mail log another name in line 2 of the configuration file");
      findings.push_back(std::move(finding));
      return findings;
    }
    if (!log_at.found) {
      int error = log_at.status.error();
      // The reason and the fix that look_at gave go first; the bare error text and unreached_fix
      // stand in only where it gave none.
      std::string why = place.why.empty() ? dos::file_error_text(error) : place.why;
      set_problem(finding, "its directory cannot be reached: " + why,
                  place.fix.empty() ? unreached_fix(log) : place.fix);
      findings.push_back(std::move(finding));
      return findings;
    }
    findings.push_back(log_directory_finding(log_at));
    check_log_file(finding, place, refusal);
    // Kept to a log that is in order, so that a problem found above stays as it was told. The new
    // text takes up the old one, e.g. "readable and writable; without a drive ...".
    if (!log_at.has_drive && finding.verdict == Verdict::kOk) {
      set_note(finding, finding.found + "; without a drive the log is never rewritten with totals",
               "give the mail log with its drive and directory, e.g. c:\\waffle\\admin\\mailadm");
    }
    // Puts the log ahead of its directory, although the directory's finding was added first.
    findings.insert(findings.begin(), std::move(finding));
    // The lock first: its note tells whose a temporary file is.
    std::string lock = lock_path(log, log_at);
    PathLook lock_at = look_at(lock);
    // The probe is taken apart: held and lock go into members for the steps below, and its finding
    // waits here until the lock is released, so it is listed after the temporary file and the
    // archive.
    LockProbe probe = lock_probe("mail log lock", lock, lock_at.host, "mail log", true);
    log_lock_held_ = probe.held;
    log_lock_ = std::move(probe.lock);
    findings.push_back(temporary_file_finding(log_at));
    if (std::optional<Finding> archive = archive_finding(log_at)) findings.push_back(*archive);
    // The records are counted as the report counts them, under a lock of
    // their own for moments only: this one, held as long as the log is
    // read, would keep a run waiting.
    log_lock_.release();
    findings.push_back(std::move(probe.finding));
    // A log that is missing is still counted when the temporary file is plain, since the records
    // may then be read from that copy. temporary_kind_ is set by temporary_file_finding, which
    // must have run before this test.
    if (place.kind == Kind::kPlain || temporary_kind_ == Kind::kPlain) {
      findings.push_back(read_shape(log, place.host));
      if (std::optional<Finding> due = archive_due(log, place)) findings.push_back(*due);
    }
    return findings;
  }

  // A relative path is taken from the working directory, which is seldom
  // where the log's directory is meant to be.
  static std::string unreached_fix(const std::string& log) {
    // front() needs a path that is not empty, which check() has made sure of. So admin\mailadm is
    // relative, while \waffle\admin\mailadm and a path with a drive are not.
    bool relative = !dos::has_drive(log) && log.front() != '\\';
    if (!relative) return "create the log's directory, or correct line 2 of the configuration file";
    // Drive 0 stands for the current drive. When its directory cannot be had, the path shown in
    // the text ends at the backslash behind the drive.
    std::string directory = dos::getcurdir(0).value_or("");
    return "line 2 of the configuration file names a relative path, taken from the working "
           "directory " +
           drive_name(dos::getdisk()) + "\\" + directory +
           ": write the mail log's full DOS path there, e.g. c:\\waffle\\admin\\mailadm";
  }

  // Called only once the directory has been found, so write access is what is left to ask. A
  // writable log alone is not enough, because locking and rewriting need the directory too.
  Finding log_directory_finding(const LogPlace& log_at) {
    std::string directory = log_directory(log_at);
    PathLook place = look_at(directory);
    Finding finding = finding_at("mail log directory", directory, place);
    if (dos::Status writable = dos::may_write(directory); !writable.ok()) {
      set_problem(finding,
                  "not writable: " + writable.file_reason() +
                      "; the run can neither lock nor rewrite the log",
                  "give the run's user write access to " + place.host);
    } else {
      finding.found = "writable";
    }
    return finding;
  }

  // Fills in the caller's finding, and the first obstacle met decides it: no plain file, not
  // readable, not writable, several names. A log that is missing is no obstacle and leaves the
  // verdict as it was.
  void check_log_file(Finding& finding, const PathLook& place, const LogRefusal& refusal) {
    const std::string& log = setup_.settings.outlogfile;
    if (place.kind == Kind::kMissing) {
      finding.found = "not made yet: the first run makes it";
      return;
    }
    if (place.kind != Kind::kPlain) {
      set_missing(finding, place, "remove what stands at " + place.host);
      // Appends to the text in found, so set_missing has to come first.
      finding.found += ": the run cannot open it";
      return;
    }
    // Read access is proved by opening the log, write access is only asked for through may_write,
    // so the check never opens the log for writing.
    dos::File opened = dos::File::open(log, "r", dos::CtrlZ::kOrdinary);
    if (!opened.is_open()) {
      set_problem(finding, "cannot be opened for reading: " + opened.open_status().file_reason(),
                  "give the run's user read and write access to " + place.host);
      return;
    }
    if (dos::Status writable = dos::may_write(log); !writable.ok()) {
      set_problem(finding, "not writable: " + writable.file_reason(),
                  "give the run's user write access to " + place.host);
      return;
    }
    if (refusal.reason == LogRefusal::Reason::kSeveralNames) {
      // The number takes in every name: a log with one extra link reads "has 2 names", and one of
      // the two has to go.
      set_problem(finding,
                  "has " + std::to_string(refusal.names) +
                      " names (hard links): the run refuses it, since a rewrite keeps only one",
                  "remove the other names of " + place.host);
      return;
    }
    finding.found = "readable and writable";
  }

  Finding temporary_file_finding(const LogPlace& log_at) {
    std::string temporary = beside_log(log_at, kTempName);
    PathLook place = look_at(temporary);
    dos::EntryFacts facts = dos::entry_facts(temporary);
    // A link that leads nowhere has no host path of its own to follow.
    if (facts.link && place.host.empty()) {
      place.host = look_at(log_directory(log_at)).host + "/" + std::string(kTempName);
    }
    // A link counts as kOther even when it leads to a plain file, so it never gets to judge_trace
    // and is reported as standing in the way.
    temporary_kind_ = facts.link ? Kind::kOther : facts.kind;
    // Kept with the host path for read_shape, which names this file as its source when the records
    // came from the copy.
    temporary_ = temporary;
    temporary_host_ = place.host;
    Finding finding = finding_at("interrupted rewrite", temporary, place);
    switch (temporary_kind_) {
      case Kind::kMissing:
        finding.found = "none";
        break;
      case Kind::kPlain:
        judge_trace(finding, log_at, facts);
        break;
      case Kind::kDirectory:
      case Kind::kOther:
        set_problem(finding,
                    dos::entry_kind_text(facts) +
                        ": no trace of a rewrite, but in its way: every rewrite fails",
                    "remove what stands at " + place.host);
        break;
      case Kind::kUnknown:
        set_problem(finding,
                    "cannot be looked up: " + facts.failure.file_reason() +
                        "; the run cannot start",
                    "give the run's user read access to the log's directory");
        break;
    }
    return finding;
  }

  // A plain file under the temporary name is put back only when the lock's
  // note claims it; the run refuses one that it does not.
  void judge_trace(Finding& finding, const LogPlace& log_at, const dos::EntryFacts& facts) {
    // With the lock in other hands the file may be work in progress, so the note is not read and
    // nothing is judged.
    if (log_lock_held_) {
      set_note(finding, "a run holds the lock: this may be its rewrite at work",
               "look again once that run has ended");
      return;
    }
    dos::StatusOr<std::string> note = log_lock_.read_note();
    // A note alone is not enough: it has to match this very file by its identity. A note about
    // another file, or one that cannot be read, leaves the trace a foreign one.
    if (note.ok() && noted_log_name(*note, facts.identity)) {
      set_note(finding,
               "a rewrite was stopped: this file holds the whole log from before it, and the "
               "next run puts it back",
               "let the next run restore it; do not delete it");
      return;
    }
    ForeignTrace trace = foreign_trace(log_directory(log_at), log_at.name);
    set_problem(finding, trace.found + "; the run refuses to start", trace.fix);
  }

  // An archive that stopped leaves records in both files until the next
  // run or archive finishes or undoes it; only its note tells which.  None
  // when no archive stopped.
  std::optional<Finding> archive_finding(const LogPlace& log_at) {
    Finding finding =
        finding_at("interrupted archive", log_directory(log_at), look_at(log_directory(log_at)));
    // A held lock may mean an archive at work and not a stopped one, so nothing is reported.
    if (log_lock_held_) return std::nullopt;
    // Without a lock file there is no note, but there may be the files of
    // an archive stopped before it wrote one.
    dos::StatusOr<std::string> note = log_lock_.read_note();
    // Three outcomes come back in one value: a failed status when it cannot be told, an empty
    // optional when no archive stopped, and otherwise the archive with the way its recovery goes.
    dos::StatusOr<std::optional<RecoveredArchive>> stopped =
        stopped_archive(log_at, note.ok() ? *note : "");
    if (!stopped.ok()) {
      set_problem(finding,
                  "an archive was stopped, and which file holds the records cannot be told: " +
                      stopped.status().text(),
                  "give the run's user access to the log, then run talmail");
      return finding;
    }
    if (!*stopped) return std::nullopt;
    const RecoveredArchive& archive = **stopped;
    // The advice follows the records: once they have been moved the archive gets finished, and
    // while they are still in the log it gets undone.
    std::string fix = "let the next talmail run or talmailctl archive " +
                      std::string(archive.done == ArchiveRecovery::kFinished ? "finish" : "undo") +
                      " it; remove none of its files by hand";
    if (archive.done == ArchiveRecovery::kFinished) {
      set_note(finding,
               "an archive was stopped after the records were moved: " + archive.name +
                   " holds them, the log the rest; only the lock file's note is left",
               fix);
    } else {
      set_note(finding,
               "an archive was stopped before it moved the records: every record is still in the "
               "log, the archive's files beside it are copies",
               fix);
    }
    return finding;
  }

  // The shape of the log that the next run works on, as the report reads it:
  // the log, or the copy that an interrupted rewrite left.
  Finding read_shape(const std::string& log, const std::string& host) {
    Finding finding;
    finding.item = "mail log records";
    report::LogTally tally{report::DateRange{}};
    report::LogRead read = report::read_log(host, 0, tally);
    // A note from read_log says that the copy was read in place of the log, so value and host_path
    // both switch to what temporary_file_finding kept.
    bool copy = !read.note.empty();
    finding.value = copy ? temporary_ : log;
    finding.host_path = copy ? temporary_host_ : host;
    if (!read.read) {
      // A read that fails under a held lock may be due to that run's work, so it is only a note;
      // with the lock free the same failure is a problem.
      if (log_lock_held_) {
        set_note(finding, "not counted while a run holds the lock: " + read.error,
                 "look again once that run has ended");
      } else {
        set_problem(finding, "cannot be read: " + read.error,
                    "check the disk and the access to " + finding.host_path);
      }
      return finding;
    }
    report::Report counted = tally.finish(host, 0);
    LogShape shape;
    shape.source = finding.host_path;
    const report::Overview& overview = counted.overview;
    shape.records = overview.records.messages;
    shape.ferr = overview.ferr;
    shape.block = overview.has_block;
    if (overview.block_date) shape.block_date = report::iso_minute(*overview.block_date);
    shape.block_users = overview.block_users;
    shape.unparsed_lines = overview.unparsed_lines;
    // Needs both ends. A log without them leaves span_ empty, and archive_due then reports
    // nothing, whatever the size of the log.
    if (overview.first && overview.last) span_.emplace(*overview.first, *overview.last);
    for (const report::UserRow& user : counted.users) {
      // A user with no pending amount is treated like one with 0 and left out of both figures:
      // pending amounts of 500, 0 and none give one user and 500 bytes.
      int64_t pending = user.pending.value_or(0);
      if (pending == 0) continue;
      ++shape.pending_users;
      shape.pending_bytes = add_amounts(shape.pending_bytes, pending);
    }
    finding.found = shape_text(shape);
    // Moved only after shape_text has read it, since the move may leave shape without its
    // contents.
    shape_ = std::move(shape);
    return finding;
  }

  // A log that only grows costs every report and every rewrite more: past
  // its limits (a node's file may set them) it is due for an archive.
  std::optional<Finding> archive_due(const std::string& log, const PathLook& place) {
    if (!span_) return std::nullopt;
    // These defaults hold for a setup without a node's file; with one, both limits come from it
    // together.
    int64_t days = kArchiveAfterDays;
    int64_t mib = kArchiveAfterMib;
    if (setup_.node_config) {
      days = setup_.node_config->archive_after_days;
      mib = setup_.node_config->archive_after_mib;
    }
    constexpr int64_t kMinutesADay = 24 * 60;
    constexpr int64_t kMib = 1024 * 1024;
    // Whole days, rounded down, and the limit itself is still allowed: 525700 minutes make 365
    // days, which is not more than a limit of 365.
    int64_t spanned = (span_->second - span_->first) / kMinutesADay;
    int64_t size = dos::entry_facts(log).size;
    std::string found;
    if (spanned > days) {
      found = "its records span " + counted(spanned, "day") + ", more than " + std::to_string(days);
    }
    // Compared in bytes, so a single byte past the limit is enough. When both limits are passed,
    // the two reasons are joined by a semicolon.
    if (size > mib * kMib) {
      found += std::string(found.empty() ? "" : "; ") + "it holds " + std::to_string(size / kMib) +
               " MiB, more than " + std::to_string(mib);
    }
    if (found.empty()) return std::nullopt;
    Finding finding = finding_at("mail log archive", log, place);
    report::Month last = report::month_of(report::day_of(span_->second));
    // Counted back from the month of the last record and not from today: a last record in mid-June
    // gives the first of June a year earlier, so that month and the twelve before it stay in the
    // log.
    std::string before = report::iso_day(report::first_day(last - 12));
    // Without a node's file the command shows the word CONFIGFILE, which the reader has to replace
    // with a path.
    std::string config =
        setup_.node_config ? "--config " + setup_.node_config->file : std::string("CONFIGFILE");
    set_warning(finding, found + ": it is due for an archive",
                "talmailctl archive --before " + before + " " + config +
                    " moves the older records out with their totals");
    return finding;
  }

  // Both branches on the block stop in the middle of a sentence, which the pending figures then
  // complete: with a block they are what lies behind it, without one what the next rewrite counts.
  static std::string shape_text(const LogShape& shape) {
    std::string text =
        counted(shape.records, "record") + " (" + std::to_string(shape.ferr) + " FERR)";
    if (shape.block) {
      text += ", a summary block of " + shape.block_date.value_or("an unreadable date") + " with " +
              counted(shape.block_users, "user") + ", and behind it ";
    } else {
      text += ", no summary block yet, so the next rewrite counts ";
    }
    text +=
        counted(shape.pending_bytes, "byte") + " of " + counted(shape.pending_users, "local user");
    if (shape.unparsed_lines > 0) {
      text += "; " + counted(shape.unparsed_lines, "line") + " that are no record";
    }
    return text;
  }

  // Hands out the member itself, so that check_mail_log can move the shape out of it.
  std::optional<LogShape>& shape() { return shape_; }

 private:
  const BoardSetup& setup_;
  Kind temporary_kind_ = Kind::kMissing;
  std::string temporary_;
  std::string temporary_host_;
  // Set from the lock probe; while it is true no note is read from the lock file.
  bool log_lock_held_ = false;
  // Held from the probe until check() releases it, just before the records are counted.
  dos::FileLock log_lock_;
  // Stays empty when the records were not counted or could not be read.
  std::optional<LogShape> shape_;
  std::optional<std::pair<report::Minute, report::Minute>> span_;  // the first and last record's
};

}  // namespace

std::vector<Finding> check_mail_log(const BoardSetup& setup, std::optional<LogShape>& shape) {
  MailLogChecker checker(setup);
  std::vector<Finding> findings = checker.check();
  // Comes after check(), which fills the shape. It overwrites what the caller passed in, so an old
  // shape does not outlive a check that counted nothing.
  shape = std::move(checker.shape());
  return findings;
}

}  // namespace talmail::ctl
