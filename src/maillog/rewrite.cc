// The rewrite of the mail log, and the recovery of one that was cut short.
// The numbered invariants that the steps below keep, and the run's states
// around them, are listed in maillog/invariants.h.
//
// Invariant: the whole log, with every record a run has reported, always
// exists on disk under its own name or under the temporary name
// "tmpmadm.mrx" in its directory, and a file of the temporary name is
// always a complete copy of the log (never stale): the new log only ever
// adds a summary block to what the temporary file holds.
//
// The lock file beside the log (held by the run throughout, and shared by
// every log of the directory) keeps a note, "<identity> <host name>",
// written and synced before the log is moved: the identity (the inode,
// which a rename keeps) tells a later run that a temporary file is
// the very file the note speaks of, and the name tells under which spelling
// it is to be put back, whichever of the logs in the directory this later
// run is for.  (While the walk appends, the same note says "walk ..." for
// the torn-record check of the run phases; no identity matches that.  The
// lines behind the note's first one are the jobs a run carries on in a
// spool it may not write into, see spool/job_notes.h: the rewrite's note
// keeps them.)
//
// The steps of one rewrite, and what a crash or power cut after each one
// leaves for the next run (which locks, then recovers, then walks):
//
//   0. The walk's records were synced, and the log's directory with them,
//      before the rewrite began; no rewrite starts on records that might not
//      be on disk.                          -> the log alone; nothing to do.
//   1. The note is written and synced.      -> the log alone; the note is
//      harmless (no temporary file matches it).
//   2. The log is renamed to the temporary name, the directory synced.
//                                           -> the temporary file alone: it
//      is renamed back under the noted name.
//   3. The new log is created under the log's name, given the old one's
//      owner, group and mode before anything is written (a run that may not
//      give them leaves the log as it is before step 1), and written: the records
//      in front of the old block, the records behind it, the new block; then
//      synced, and the directory synced.  The temporary file is read once,
//      from its start: the records in front of the old block are written as
//      they are read, up to its Amount line (without one, the new log is cut
//      back to nothing and written from the start again, every line then
//      being behind the block).             -> the temporary file and a part
//      or the whole of the new log: the temporary file is renamed over it,
//      which puts the old log back in one step; the next rewrite adds the
//      block again, so nothing is lost and nothing counted twice.
//   4. The temporary file is removed and the directory synced; only then
//      does the run print " DONE !".        -> the new log alone.
//
// A step that fails puts the temporary file back under the log's name
// (renaming it over the partial new log) and says so; a failed rename back
// leaves the temporary file for the next run's recovery.  Recovery renames
// only a plain file (never a link) whose identity the note gives, under the
// noted name, and syncs the directory before the run goes on; a plain file
// that no note claims (a copy put there by hand, a directory restored from
// a backup, whose inodes are new) stops the run, since nothing tells which
// of it and the log holds the records.  The rewrite itself starts only when
// nothing stands under the temporary name.
#include "maillog/rewrite.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "board/lock_note.h"
#include "common/amounts.h"
#include "common/line_scan.h"
#include "common/text.h"
#include "diag/errlog.h"
#include "diag/reporter.h"
#include "maillog/invariants.h"
#include "maillog/log_line.h"
#include "maillog/stored_records.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/ownership.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

constexpr std::size_t kRewriteBlock = 1024 * 1024;

// The running totals, in the order in which the users were first met.
class Totals {
 public:
  explicit Totals(Reporter& reporter) : reporter_(reporter) {}
  void add(const std::string& user, int64_t amount) {
    auto [slot, is_new] = slots_.try_emplace(user, users_.size());
    if (is_new) {
      users_.emplace_back(user, 0);
      reporter_.trace("New USER found for summary: <" + caret(user) + ">\n");
    }
    int64_t& sum = users_[slot->second].second;
    sum = add_amounts(sum, amount);
  }
  const std::vector<std::pair<std::string, int64_t>>& users() const { return users_; }

 private:
  Reporter& reporter_;
  std::unordered_map<std::string, std::size_t> slots_;
  std::vector<std::pair<std::string, int64_t>> users_;
};

// A line longer than the reader holds at once is judged by its head and
// carried over whole, piece by piece.  False when the rest could not be read.
bool keep_line(dos::File& old, dos::File& fresh, std::string_view line) {
  fresh.write(line);
  std::string_view piece;
  while (old.read_rest_of_line(piece))
    fresh.write(piece);
  fresh.write("\n");
  return old.read_error() == 0;
}

// Whether the bytes ahead that hold no whole line may yet become lines kept
// as they stand, once more is read.
bool worth_reading_on(std::string_view rest) {
  return rest.find('\n') == std::string_view::npos && may_become_stored_line(rest);
}

// Pass 1: the records in front of the old block were counted before; they
// are carried over as they are read, up to the first Amount line, and read
// only once.  A run of lines stored exactly as the new log stores them goes
// out from where the stream read it; any other line goes through the line
// reader.  The offset just behind the Amount line, 0 without one (then
// what was written is no front), or none when the log could not be read.
std::optional<int64_t> copy_counted_records(dos::File& old, int64_t amlen, dos::File& fresh,
                                            Reporter& reporter) {
  while (old.tell() < amlen) {
    std::string_view ahead = old.stored_ahead();
    std::size_t kept = stored_record_lines(ahead);
    fresh.write_stored(ahead.substr(0, kept));
    old.consume(kept);
    if (worth_reading_on(old.stored_ahead())) {
      if (old.read_ahead()) continue;
      if (old.read_error() != 0) return std::nullopt;
    }
    std::string_view line;
    bool stored_as_written = false;
    if (!old.read_line(line, stored_as_written)) break;
    if (is_amount_line(line)) {
      reporter.trace("Old AMOUNT-LINE found.... !\n");
      old.skip_rest_of_line();
      if (old.read_error() != 0) return std::nullopt;
      return old.tell();
    }
    if (contains(line, "To:") && !keep_line(old, fresh, line)) return std::nullopt;
  }
  if (old.read_error() != 0 || old.tell() < amlen) return std::nullopt;
  return 0;
}

void count_line(std::string_view line, Totals& totals, Reporter& reporter) {
  std::string user;
  int64_t amount = 0;
  if (!get_amount_line(line, user, amount)) return;
  if (!is_local_user(user)) {
    reporter.trace("Seems not to be a local user: <" + caret(user) + ">\n");
    reporter.log({"Address <", user, "> not used for amount summary."});
    return;
  }
  totals.add(user, amount);
}

// Pass 2: the old totals and the records behind them.  False when the log
// could not be read to its end.
bool count_new_records(dos::File& old, int64_t amlen, int64_t resume, dos::File& fresh,
                       Totals& totals, Reporter& reporter) {
  if (!old.seek(resume)) return false;
  std::string_view line;
  bool stored_as_written = false;
  while (scan_line(old, amlen, line, stored_as_written)) {
    bool record = is_record_line(line);
    // Counted first: keeping a long line moves on past the text it views.
    if (record || is_total_line(line)) count_line(line, totals, reporter);
    if (record && !keep_line(old, fresh, line)) return false;
  }
  return old.tell() >= amlen && old.read_error() == 0;
}

// Names created, renamed or removed in the log's directory last only once
// it is synced.
bool sync_log_directory(std::string_view directory, std::string_view name, Reporter& reporter) {
  dos::Status synced = dos::sync_directory(directory);
  if (synced.ok()) return true;
  reporter.report("Sorry, could not store the directory of >" + std::string(name) +
                      "< on disk: " + synced.reason() + " !\n",
                  {"EVAL_AMOUNTFILE: Could not store the directory of <", name, "> on disk."});
  return false;
}

// Puts the log's content back under its own name.
void restore_log(std::string_view stored, Reporter& reporter) {
  if (dos::rename(kTempName, stored, dos::Name::kExact).ok()) {
    sync_log_directory(".", stored, reporter);
    return;
  }
  reporter.report("Sorry, could not rename TMPMADM.MRX back into >" + std::string(stored) + "< !\n",
                  {"EVAL_AMOUNTFILE: Could not rename TMPMADM.MRX back into <", stored, ">."});
}

// Each pass must read as far as it meant to: a pass cut short by a read
// error would lose records, or count old ones again.
bool rewrite(dos::File& old, dos::File& fresh, Reporter& reporter) {
  int64_t amlen = get_file_len(old);
  if (amlen < 0) return false;
  // Read as the least durable rewrite of a file reads it: in blocks of a
  // MiB, with few calls for a large log.
  old.read_in_blocks_of(kRewriteBlock);
  std::optional<int64_t> resume = copy_counted_records(old, amlen, fresh, reporter);
  if (!resume) return false;
  // Without an old block every line is new: what pass 1 wrote goes again.
  if (*resume == 0 && !fresh.truncate(0)) return false;
  // Pushed towards the disk at once: the final sync then finds less to write.
  fresh.start_sync();
  reporter.trace("Old log entries -> AMOUNT written back to logfile....!\n");
  // Every record of a user elsewhere gets an entry of its own.
  Reporter::ErrlogKeptOpen entries_of_the_count(reporter);
  Totals totals(reporter);
  if (!count_new_records(old, amlen, *resume, fresh, totals, reporter)) return false;
  reporter.trace("Logfile rewriting complete... !\n");
  fresh.write(summary_block(get_date(), totals.users()));
  bool stored = fresh.sync();
  return fresh.close() && stored;
}

// A new log of another owner or group than the old one could not be
// written by the owner's runs, or read by the board's group.
void owner_not_kept(const std::string& name, const dos::EntryFacts& kept, const std::string& why,
                    Reporter& reporter) {
  std::string owner = dos::user_name(kept.owner) + ":" + dos::group_name(kept.group);
  reporter.report("Sorry, the new >" + name + "< cannot get the owner and group of the old one (" +
                      owner + "): " + why + ", the maillogfile is kept as it was !\n",
                  {"EVAL_AMOUNTFILE: The new <", name,
                   "> cannot get the owner of the old one, the log is kept as it was."});
}

void restore_failed(std::string_view adminfile, Reporter& reporter) {
  reporter.report("Sorry, could not restore >" + std::string(adminfile) +
                      "< from an unfinished reorganisation in TMPMADM.MRX !\n\n",
                  {"RECOVER: Could not restore <", adminfile, "> from TMPMADM.MRX."});
}

// The recovery has put back every trace of a rewrite: whatever else stands
// under the temporary name is none, and is neither removed nor replaced.
bool temporary_name_free(Reporter& reporter) {
  dos::EntryFacts facts = dos::entry_facts(kTempName);
  if (facts.kind == dos::FileKind::kMissing) return true;
  std::string what = dos::entry_kind_text(facts);
  if (facts.kind == dos::FileKind::kUnknown) what += ": " + facts.failure.reason();
  reporter.report("Sorry, >" + std::string(kTempName) + "< is in the way of the reorganisation (" +
                      what + "), the maillogfile is kept as it was !\n",
                  {"EVAL_AMOUNTFILE: <", kTempName, "> is in the way, the log is kept as it was."});
  return false;
}

// "1234 bytes, 05-Mar-1996 09:07", or what stands there instead.
std::string size_and_date(const std::string& path) {
  dos::EntryFacts facts = dos::entry_facts(path);
  if (facts.kind != dos::FileKind::kPlain || facts.link) return dos::entry_kind_text(facts);
  return std::to_string(facts.size) + " bytes, " + dos::local_date_stamp(facts.modified);
}

std::string in_directory(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + std::string(name);
}

void refuse_foreign_trace(std::string_view directory, std::string_view adminfile,
                          Reporter& reporter) {
  ForeignTrace trace = foreign_trace(directory, adminfile);
  std::string temp = in_directory(directory, kTempName);
  reporter.report(
      "Sorry, " + trace.found + ", nothing was touched: " + trace.fix + " !\n\n",
      {"RECOVER: <", temp, "> is claimed by no note in TALMAIL.LCK, nothing was touched."});
}

}  // namespace

std::string summary_block(std::string_view date,
                          const std::vector<std::pair<std::string, int64_t>>& totals) {
  std::string block = "\nAmount:________" + std::string(date) + "\n";
  for (const auto& [user, sum] : totals) {
    block += "Total:   To: " + user + ", Sum: " + std::to_string(sum) + "\n";
  }
  block += "\n";
  return block;
}

ForeignTrace foreign_trace(std::string_view directory, std::string_view adminfile) {
  std::string temp = in_directory(directory, kTempName);
  std::string log = in_directory(directory, adminfile);
  ForeignTrace trace;
  trace.found = "the temporary file >" + temp + "< (" + size_and_date(temp) +
                ") was left by no reorganisation that TALMAIL.LCK notes, and beside it lies >" +
                log + "< (" + size_and_date(log) + "): nothing tells which one is the log";
  trace.fix = "keep the right one under the log's name and remove the other, then run again";
  return trace;
}

bool eval_amountfile(std::string_view adminfile, dos::FileLock& loglock, Reporter& reporter) {
  check_invariant(7, [&] { return loglock.held(); });
  reporter.trace("got DATE !\n");
  if (!temporary_name_free(reporter)) return false;
  std::string name(adminfile);
  dos::StatusOr<std::string> known = dos::known_stored_name(adminfile);
  dos::StatusOr<std::string> identity = dos::file_identity(adminfile);
  if (!known.ok() || !identity.ok()) {
    // The identity's failure is the later one, as the look-up went.
    std::string why = identity.ok() ? known.status().reason() : identity.status().reason();
    reporter.report(
        "Sorry, could not look up >" + name + "<: " + why +
            ", the maillogfile is kept as it was !\n",
        {"EVAL_AMOUNTFILE: Could not look up <", name, ">, the log is kept as it was."});
    return false;
  }
  std::string stored = *known;
  // Asked before anything is moved: the log stays as it is.
  dos::EntryFacts kept = dos::entry_facts(adminfile);
  if (!dos::may_give_owner_of(kept)) {
    owner_not_kept(name, kept, dos::error_text(EPERM), reporter);
    return false;
  }
  std::string note = rewrite_note(*identity, stored);
  if (!loglock.write_note(note).ok()) {
    reporter.report("Sorry, could not note >" + name +
                        "< in TALMAIL.LCK, the maillogfile is kept as it was !\n",
                    {"EVAL_AMOUNTFILE: Could not note <", name,
                     "> in TALMAIL.LCK, the log is kept as it was."});
    return false;
  }
  check_invariant(3, [&] { return noted_unless_unreadable(loglock.read_note(), note); });
  if (!dos::rename(adminfile, kTempName).ok()) {
    reporter.say("Sorry, could not rename >" + name + "< into TMPMADM.MRX !\n");
    return false;
  }
  check_invariant(
      2, [&] { return stored_unless_unreadable(dos::file_identity(kTempName), *identity); });
  if (!sync_log_directory(".", name, reporter)) {
    restore_log(stored, reporter);
    return false;
  }
  dos::File old = dos::File::open(kTempName, "r", dos::CtrlZ::kOrdinary);
  if (!old.is_open()) {
    reporter.say("Sorry, could not open tmpmadm.mrx for reading !\n");
    restore_log(stored, reporter);
    return false;
  }
  reporter.trace("TMPMADM.MRX open for reading...!\n");
  // Exactly the name that was moved away: a file whose name differs from it
  // in letter case only is another file and stays as it is.
  dos::File fresh = dos::File::open_state(stored, "w", dos::Name::kExact);
  if (!fresh.is_open()) {
    reporter.say("Sorry, cound not open >" + name + "< for writing !\n");
    old.close();
    restore_log(stored, reporter);
    return false;
  }
  dos::Status owned = fresh.take_owner_and_mode_of(kept);
  if (!owned.ok()) {
    owner_not_kept(name, kept, owned.reason(), reporter);
    old.close();
    fresh.close();
    restore_log(stored, reporter);
    return false;
  }
  reporter.trace("Adminfile opened for rewriting .... !\n");
  if (!rewrite(old, fresh, reporter)) {
    old.close();
    reporter.report(
        "Sorry, could not write the new >" + name + "<, the maillogfile is kept as it was !\n",
        {"EVAL_AMOUNTFILE: Could not write <", name, ">, the log is kept as it was."});
    fresh.close();
    // Renaming over the partial new log removes it and restores the old one
    // in one step.
    restore_log(stored, reporter);
    return false;
  }
  old.close();
  if (!sync_log_directory(".", name, reporter)) {
    restore_log(stored, reporter);
    return false;
  }
  if (!dos::remove(kTempName).ok()) {
    reporter.report("Sorry, could not remove TMPMADM.MRX !\n",
                    "EVAL_AMOUNTFILE: Could not remove TMPMADM.MRX.");
    return false;
  }
  return sync_log_directory(".", name, reporter);
}

bool recover_interrupted_rewrite(std::string_view directory, std::string_view adminfile,
                                 dos::FileLock& loglock, Reporter& reporter) {
  check_invariant(7, [&] { return loglock.held(); });
  std::string temp = in_directory(directory, kTempName);
  dos::EntryFacts trace = dos::entry_facts(temp);
  if (trace.kind == dos::FileKind::kUnknown) {
    restore_failed(adminfile, reporter);
    return false;
  }
  // Only a file can hold the old log: moving anything else would put it, or
  // what a link points to, in the log's place.
  if (trace.kind != dos::FileKind::kPlain || trace.link) return true;
  dos::StatusOr<std::string> note = loglock.read_note();
  if (!note.ok()) {
    restore_failed(adminfile, reporter);
    return false;
  }
  // Only the note tells whose trace it is: one that it does not name may be
  // an old copy of this log or another log's, and either would replace
  // records that only the log holds.
  std::optional<std::string> name = noted_log_name(*note, trace.identity);
  if (!name) {
    refuse_foreign_trace(directory, adminfile, reporter);
    return false;
  }
  check_invariant(
      6, [&] { return stored_unless_unreadable(dos::file_identity(temp), trace.identity); });
  // The noted name exactly: a file whose name differs from it in letter
  // case only is another file.
  if (!dos::rename(temp, in_directory(directory, *name), dos::Name::kExact).ok()) {
    restore_failed(adminfile, reporter);
    return false;
  }
  if (!sync_log_directory(directory, *name, reporter)) return false;
  reporter.report(
      "Unfinished reorganisation found: >" + *name + "< restored from TMPMADM.MRX.\n",
      {"RECOVER: Unfinished reorganisation found, <", *name, "> restored from TMPMADM.MRX."});
  return true;
}

}  // namespace talmail
