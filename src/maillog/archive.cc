// An archive of the mail log, and the recovery of one that was cut short.
//
// Invariant: once the recovery has run, every record stands in exactly one
// of the live log and the archive.  The steps, and what a crash or power
// cut after each one leaves for the next archive, run or check (each
// recovers under the log's lock before it does anything else):
//
//   0. The log is in its rewritten shape (records, then one summary block,
//      no rewrite stopped, no walk interrupted), or nothing happens.
//   1. The log is read once, from its start: the records to move go to the
//      archive under kArchiveTempName, followed by a summary block of the
//      running totals after its last record (the log's block total, per
//      user, less the records that stay); every other line, and the block
//      unchanged, goes to the new log under kLiveTempName.  Both are
//      synced (their names need not be: the syncs of the directory behind
//      the renames make them last).      -> temporary files that no note
//      claims, or none: removed; the log holds every record.
//   2. The note "archive <log's identity> <archive's identity> <name>" is
//      written and synced.               -> as after 1, the note names the
//      log as it still stands: the archive's files are removed.
//   3. The archive is renamed to its name, the directory synced.
//                                        -> the same: the log still has its
//      noted identity, so the archive is removed again.
//   4. The new log is renamed over the log, the directory synced: the step
//      that moves the records.           -> the log has another identity
//      than the noted one: the archive stands, only the note is left.
//   5. The note is cleared.
//
// A step that fails undoes what was done before it, as the recovery would.
#include "maillog/archive.h"

#include <zlib.h>

#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

#include "board/file_names.h"
#include "board/lock_note.h"
#include "common/amounts.h"
#include "maillog/log_line.h"
#include "maillog/log_tail.h"
#include "maillog/rewrite.h"
#include "maillog/written_lines.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

constexpr std::size_t kBlock = 1024 * 1024;

// A deflate stream that writes gzip, ended with the object.
class Gzip {
 public:
  Gzip() {
    constexpr int kGzipWindow = 15 + 16;
    constexpr int kMemoryLevel = 8;
    ready_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, kMemoryLevel,
                          Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Gzip() {
    if (ready_) deflateEnd(&stream_);
  }
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;

  // The compressed form of `input`, the stream's end with `last`; false
  // when zlib failed.
  bool compress(std::string_view input, bool last, std::string& output) {
    if (!ready_) return false;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(input.size());
    int result = Z_OK;
    do {
      std::size_t used = output.size();
      output.resize(used + kBlock);
      stream_.next_out = reinterpret_cast<Bytef*>(output.data() + used);
      stream_.avail_out = static_cast<uInt>(kBlock);
      result = deflate(&stream_, last ? Z_FINISH : Z_NO_FLUSH);
      output.resize(used + kBlock - stream_.avail_out);
      if (result == Z_STREAM_ERROR) return false;
    } while (stream_.avail_out == 0 || (last && result != Z_STREAM_END));
    return true;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// One of the two files that an archive writes, line by line as the log
// stores them (text, then CR LF), in blocks of a MiB.
class Output {
 public:
  Output(std::string path, bool gzip) : path_(std::move(path)) {
    if (gzip) gzip_.emplace();
    pending_.reserve(kBlock + kBlock / 8);
  }

  // Made under its own name exactly, with the owner, group and mode of the
  // log `model`.
  dos::Status open(const dos::EntryFacts& model) {
    file_ = dos::File::open_state(path_, "w", dos::Name::kExact);
    if (!file_.is_open()) return file_.open_status();
    return file_.take_owner_and_mode_of(model);
  }
  const std::string& path() const { return path_; }
  std::string identity() const { return file_.identity(); }

  bool line(std::string_view text) {
    pending_ += text;
    pending_ += "\r\n";
    return pending_.size() < kBlock || drain(false);
  }
  // Whole lines exactly as the log stores them, written from where they
  // lie when nothing is to be compressed.
  bool stored(std::string_view lines) {
    if (gzip_) {
      pending_ += lines;
      return pending_.size() < kBlock || drain(false);
    }
    if (!pending_.empty() && !drain(false)) return false;
    return file_.write_stored(lines) && pushed(lines.size());
  }
  // Lines ended by "\n", stored as the log stores them.
  bool text(std::string_view lines) {
    pending_ += dos::stored_form(lines);
    return pending_.size() < kBlock || drain(false);
  }
  // The rest of a line too long for the reader to hold at once, piece by
  // piece, as keep_line() carries it.
  bool rest_of_line(dos::File& log, std::string_view head) {
    pending_ += head;
    std::string_view piece;
    while (log.read_rest_of_line(piece)) {
      pending_ += piece;
      if (pending_.size() >= kBlock && !drain(false)) return false;
    }
    return line("") && log.read_error() == 0;
  }
  // Written whole and durable, and closed.
  dos::Status finish() {
    if (!drain(true)) return write_failure();
    if (!file_.sync()) return write_failure();
    if (!file_.close()) return write_failure();
    return dos::Status();
  }
  // Why a line could not be written, compressed or stored.
  dos::Status write_failure() const {
    if (!compress_failure_.ok()) return compress_failure_;
    if (!file_.write_status().ok()) return file_.write_status();
    return dos::Status(EIO, "writing", path_);
  }
  bool failed() const { return !compress_failure_.ok() || !file_.write_status().ok(); }
  void abandon() { file_.close(); }

 private:
  bool drain(bool last) {
    bool written = true;
    std::size_t size = pending_.size();
    if (!gzip_) {
      written = file_.write_stored(pending_);
    } else {
      compressed_.clear();
      if (!gzip_->compress(pending_, last, compressed_)) {
        compress_failure_ =
            dos::Status::with_reason(EIO, "zlib could not compress it", "writing", path_);
        return false;
      }
      written = file_.write_stored(compressed_);
      size = compressed_.size();
    }
    pending_.clear();
    return written && pushed(size);
  }
  // What was written is pushed towards the disk every few MiB while the log
  // is still being read: the final sync then finds little left to write.
  bool pushed(std::size_t written) {
    constexpr std::size_t kPushEvery = 8 * kBlock;
    unpushed_ += written;
    if (unpushed_ < kPushEvery) return true;
    unpushed_ = 0;
    file_.start_sync();
    return true;
  }

  std::string path_;
  dos::File file_;
  std::optional<Gzip> gzip_;
  std::string pending_;
  std::string compressed_;
  std::size_t unpushed_ = 0;
  dos::Status compress_failure_;
};

// Looked up by a view into the line: no copy of the name for each record.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const {
    return std::hash<std::string_view>{}(name);
  }
};

// The running totals of a summary block or of records, in the order the
// users were first met.
class UserSums {
 public:
  void add(std::string_view user, int64_t amount) {
    auto slot = slots_.find(user);
    if (slot == slots_.end()) {
      slot = slots_.emplace(std::string(user), sums_.size()).first;
      sums_.emplace_back(std::string(user), 0);
    }
    int64_t& sum = sums_[slot->second].second;
    sum = add_amounts(sum, amount);
  }
  int64_t of(const std::string& user) const {
    auto found = slots_.find(user);
    return found == slots_.end() ? 0 : sums_[found->second].second;
  }
  const std::vector<std::pair<std::string, int64_t>>& sums() const { return sums_; }

 private:
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> slots_;
  std::vector<std::pair<std::string, int64_t>> sums_;
};

void add_local(std::string_view user, int64_t amount, UserSums& sums) {
  if (is_local_user(user)) sums.add(user, amount);
}

void add_local(std::string_view line, UserSums& sums) {
  std::string_view user;
  int64_t amount = 0;
  if (amount_line_parts(line, user, amount)) add_local(user, amount, sums);
}

// What the one read of the log found.
struct Split {
  std::string refused;
  int64_t moved = 0;
  int64_t kept = 0;
  int32_t first = 0;
  int32_t last = 0;
  std::string last_stamp;  // of the last record moved: the date of the archive's block
  UserSums kept_sums;
  UserSums block;
};

constexpr std::string_view kNotRewritten =
    "records stand behind its summary block (a run stopped before its rewrite): run talmail "
    "first, then archive";

// The day of a record's stamp, asked of the order once for each run of
// records of one date: nearly every record shares the date of the one
// before it.
class Days {
 public:
  explicit Days(const ArchiveOrder& order) : order_(order) {}
  std::optional<int32_t> of(std::string_view line) {
    constexpr std::size_t kDate = 11;  // "05-Mar-1994"
    if (known_ && has_time(line) && line.compare(0, kDate, date_) == 0) return day_;
    known_ = false;
    std::optional<int32_t> day = order_.day_of(line);
    if (day && has_time(line)) {
      date_.assign(line.substr(0, kDate));
      day_ = *day;
      known_ = true;
    }
    return day;
  }

 private:
  // " HH:MM" behind the date, in digits.
  static bool has_time(std::string_view line) {
    auto digit = [&line](std::size_t at) { return line[at] >= '0' && line[at] <= '9'; };
    return line.size() >= 17 && line[11] == ' ' && line[14] == ':' && digit(12) && digit(13) &&
           digit(15) && digit(16);
  }
  const ArchiveOrder& order_;
  bool known_ = false;
  std::string date_;
  int32_t day_ = 0;
};

// Whether `line` is a record line: at once for one of the shape TALMAIL
// writes, whose first "," begins ", To: ".
bool record_line(std::string_view line) {
  std::size_t comma = line.find(',');
  if (comma != std::string_view::npos && line.compare(comma, 6, ", To: ") == 0) {
    return !is_amount_line(line) && !is_total_line(line);
  }
  return is_record_line(line);
}

// The parts of the record `line`, read where it lies when `stored`, the
// bytes from its start on, holds it as TALMAIL writes it and enough behind
// it for the record-line reader; else from a copy, or the slower way.
RecordParts parts_of_record(std::string_view line, std::string_view stored) {
  RecordParts parts;
  if (WrittenLines(stored, 1).next(parts) == line.size() + 2) return parts;
  if (!written_record_parts(line, parts)) parts = record_parts(line);
  return parts;
}

// Whether a line in front of the block moves: a record of a day before the
// order's.  A record that stays is counted towards the block's totals;
// `stored` as parts_of_record() takes it.
bool moves(std::string_view line, std::string_view stored, const ArchiveOrder& order, Days& days,
           Split& split) {
  if (!record_line(line)) return false;
  std::optional<int32_t> day = days.of(line);
  if (!day || *day >= order.before) {
    ++split.kept;
    RecordParts parts = parts_of_record(line, stored);
    if (parts.named) add_local(parts.user, parts.amount, split.kept_sums);
    return false;
  }
  if (split.moved == 0 || *day < split.first) split.first = *day;
  if (split.moved == 0 || *day > split.last) split.last = *day;
  ++split.moved;
  return true;
}

// A line in front of the block, read by the line reader: moved, or kept as
// it stands.
bool split_line(std::string_view line, const ArchiveOrder& order, Days& days, Output& archive,
                Output& live, Split& split) {
  if (!moves(line, {}, order, days, split)) return live.line(line);
  split.last_stamp = std::string(line.substr(0, 17));
  return archive.line(line);
}

// The whole lines at the start of `stored` that end in CR LF and stand in
// front of the block, each moved or kept byte for byte, a run of lines of
// one way written at once from where the stream holds it.  The bytes taken, or none when a file
// could not be written.
std::optional<std::size_t> split_stored(std::string_view stored, const ArchiveOrder& order,
                                        Days& days, Output& archive, Output& live, Split& split) {
  std::size_t at = 0;
  std::size_t run = 0;  // where the run of lines of one way begins
  bool run_moves = false;
  std::size_t last_moved = std::string_view::npos;
  auto write_run = [&](std::size_t end) {
    std::string_view lines = stored.substr(run, end - run);
    return lines.empty() || (run_moves ? archive.stored(lines) : live.stored(lines));
  };
  for (;;) {
    std::size_t end = stored.find('\n', at);
    if (end == std::string_view::npos || end == at || stored[end - 1] != '\r') break;
    std::string_view line = stored.substr(at, end - 1 - at);
    if (line.size() > dos::File::kLongestLine || is_amount_line(line)) break;
    bool moved = moves(line, stored.substr(at), order, days, split);
    if (moved) last_moved = at;
    if (moved != run_moves) {
      if (!write_run(at)) return std::nullopt;
      run = at;
      run_moves = moved;
    }
    at = end + 1;
  }
  if (!write_run(at)) return std::nullopt;
  if (last_moved != std::string_view::npos) {
    split.last_stamp = std::string(stored.substr(last_moved, 17));
  }
  return at;
}

// Reads the log `old` once, to its end.  False when it could not be read
// (its read_error() tells why) or a file not written (its write_failure()).
bool split_log(dos::File& old, const ArchiveOrder& order, Output& archive, Output& live,
               Split& split) {
  old.read_in_blocks_of(kBlock);
  Days days(order);
  bool in_block = false;
  std::string_view line;
  bool stored_as_written = false;
  for (;;) {
    if (!in_block) {
      std::optional<std::size_t> taken =
          split_stored(old.stored_ahead(), order, days, archive, live, split);
      if (!taken) return false;
      old.consume(*taken);
      std::string_view rest = old.stored_ahead();
      if (rest.find('\n') == std::string_view::npos && old.read_ahead()) continue;
      if (old.read_error() != 0) break;
    }
    if (!old.read_line(line, stored_as_written)) break;
    if (old.line_was_cut()) {
      if (!live.rest_of_line(old, line)) return false;
      continue;
    }
    if (!in_block && is_amount_line(line)) in_block = true;
    if (!in_block) {
      if (!split_line(line, order, days, archive, live, split)) return false;
      continue;
    }
    if (is_record_line(line)) {
      split.refused = kNotRewritten;
      return true;
    }
    if (is_total_line(line)) add_local(line, split.block);
    if (!live.line(line)) return false;
  }
  if (old.read_error() != 0) return false;
  if (!in_block) split.refused = "it has no summary block yet: run talmail first, then archive";
  return true;
}

// The archive's block: each user's total after its last record, which is
// the log's block total less the records that stay.
// A user whose total came only from the records that stay is left out; one
// whose block total is 0 stays 0.
std::vector<std::pair<std::string, int64_t>> closing_totals(const Split& split) {
  std::vector<std::pair<std::string, int64_t>> totals;
  for (const auto& [user, total] : split.block.sums()) {
    int64_t closing = subtract_amounts(total, split.kept_sums.of(user));
    if (closing != 0 || total == 0) totals.emplace_back(user, closing);
  }
  return totals;
}

dos::Status sync_directory_of(const LogPlace& place) {
  return dos::sync_directory(log_directory(place));
}

// Removes the plain file `path` when it stands there (and, with
// `identity`, only when it is that file).
dos::Status remove_trace(const std::string& path, std::string_view identity = {}) {
  dos::EntryFacts facts = dos::entry_facts(path);
  if (facts.kind == dos::FileKind::kMissing) return dos::Status();
  if (facts.kind == dos::FileKind::kUnknown) return facts.failure;
  if (facts.kind != dos::FileKind::kPlain || facts.link) return dos::Status();
  if (!identity.empty() && facts.identity != identity) return dos::Status();
  return dos::remove(path);
}

// Every file of an archive that was not finished removed, the note
// cleared: the log as it stands holds every record.
dos::Status undo(const LogPlace& place, const std::string& archive_name,
                 std::string_view archive_identity, dos::FileLock& loglock) {
  dos::Status done;
  if (!archive_name.empty()) done = remove_trace(beside_log(place, archive_name), archive_identity);
  if (done.ok()) done = remove_trace(beside_log(place, kArchiveTempName));
  if (done.ok()) done = remove_trace(beside_log(place, kLiveTempName));
  if (done.ok()) done = sync_directory_of(place);
  if (done.ok()) done = loglock.write_note("");
  return done;
}

// The failure of a step, and that of undoing it where that failed too: the
// next recovery then finds what is left.
dos::Status failed_with(const dos::Status& failed, const dos::Status& undone) {
  if (undone.ok()) return failed;
  return dos::Status::with_reason(failed.error(),
                                  failed.reason() + "; undoing it failed too (" + undone.text() +
                                      "): the next archive or run finishes it",
                                  failed.doing(), failed.path());
}

// Why the log is not archived as it stands, from what beside it tells of a
// stopped run; empty when nothing does.
std::string stopped_run(const LogPlace& place, const std::string& log, std::string_view note) {
  if (dos::entry_facts(beside_log(place, kTempName)).kind != dos::FileKind::kMissing) {
    return "a rewrite was stopped (" + std::string(kTempName) +
           " stands beside it): run talmail first, which puts the log back, then archive";
  }
  dos::StatusOr<std::string> identity = dos::file_identity(log);
  if (holds_counted_job_lines(note) ||
      (identity.ok() && interrupted_walk_length(note, *identity))) {
    return "a run stopped during its walk (the lock file notes it): run talmail first, then "
           "archive";
  }
  return "";
}

dos::StatusOr<std::string> current_identity(const std::string& path) {
  dos::StatusOr<std::string> identity = dos::file_identity(path);
  if (identity.ok() && identity->empty()) return dos::Status(ENOENT, "looking up", path);
  return identity;
}

// Steps 2 to 5: the archive moved into its place, then the log.
dos::Status move_into_place(const LogPlace& place, const std::string& stored,
                            const ArchiveNote& noted, dos::FileLock& loglock) {
  std::string archive = beside_log(place, noted.archive_name);
  dos::Status done = loglock.write_note(archive_note(noted));
  if (done.ok())
    done = dos::rename(beside_log(place, kArchiveTempName), archive, dos::Name::kExact);
  if (done.ok()) done = sync_directory_of(place);
  if (!done.ok()) {
    // The log holds every record still: the archive goes.
    return failed_with(done, undo(place, noted.archive_name, noted.archive_identity, loglock));
  }
  done =
      dos::rename(beside_log(place, kLiveTempName), beside_log(place, stored), dos::Name::kExact);
  if (!done.ok()) {
    return failed_with(done, undo(place, noted.archive_name, noted.archive_identity, loglock));
  }
  // From here on the archive holds its records: a sync or a note that
  // failed is left to the recovery, which finishes it.
  done = sync_directory_of(place);
  if (done.ok()) done = loglock.write_note("");
  if (done.ok()) return done;
  return dos::Status::with_reason(
      done.error(),
      done.reason() + "; the records were moved, the next archive, run or check finishes it",
      done.doing(), done.path());
}

}  // namespace

dos::StatusOr<ArchiveDone> archive_records(const LogPlace& place, const ArchiveOrder& order,
                                           dos::FileLock& loglock) {
  std::string log = beside_log(place, place.name);
  dos::StatusOr<std::string> note = loglock.read_note();
  if (!note.ok()) return note.status();
  ArchiveDone outcome;
  outcome.refused = stopped_run(place, log, *note);
  if (!outcome.refused.empty()) return outcome;
  dos::StatusOr<bool> waiting = has_uncounted_records(log);
  if (!waiting.ok()) return waiting.status();
  if (*waiting) {
    outcome.refused = kNotRewritten;
    return outcome;
  }
  dos::StatusOr<std::string> identity = current_identity(log);
  if (!identity.ok()) return identity.status();
  dos::StatusOr<std::string> stored = dos::known_stored_name(log);
  if (!stored.ok()) return stored.status();
  dos::EntryFacts model = dos::entry_facts(log);

  Output archive(beside_log(place, kArchiveTempName), order.gzip);
  Output live(beside_log(place, kLiveTempName), false);
  dos::Status made = archive.open(model);
  if (made.ok()) made = live.open(model);
  Split split;
  // Open until the end: the old log's blocks are freed once it is closed,
  // not in the rename that replaces it.
  dos::File old = dos::File::open(log, "r", dos::CtrlZ::kOrdinary);
  if (made.ok() && !old.is_open()) made = old.open_status();
  if (made.ok() && !split_log(old, order, archive, live, split)) {
    if (old.read_error() != 0) {
      made = dos::Status(old.read_error(), "reading", log);
    } else {
      made = archive.failed() ? archive.write_failure() : live.write_failure();
    }
  }
  if (made.ok() && split.refused.empty() && split.moved > 0) {
    if (!archive.text(summary_block(split.last_stamp, closing_totals(split))))
      made = archive.write_failure();
  }
  std::string name;
  if (made.ok() && split.refused.empty() && split.moved > 0) {
    name = order.name_of(split.first, split.last);
    if (dos::entry_facts(beside_log(place, name)).kind != dos::FileKind::kMissing) {
      outcome.refused = "an archive named " + name +
                        " stands beside it already: move it away, or archive another period";
    }
  }
  if (!made.ok() || !split.refused.empty() || split.moved == 0 || !outcome.refused.empty()) {
    archive.abandon();
    live.abandon();
    dos::Status undone = undo(place, "", "", loglock);
    if (!made.ok()) return failed_with(made, undone);
    if (!undone.ok()) return undone;
    if (outcome.refused.empty()) outcome.refused = split.refused;
    outcome.kept = split.kept;
    return outcome;
  }
  ArchiveNote noted{*identity, archive.identity(), name};
  made = archive.finish();
  if (made.ok()) made = live.finish();
  // Without its identity the note could not tell the archive for the log's.
  if (made.ok() && noted.archive_identity.empty())
    made = dos::Status(EIO, "looking up", archive.path());
  if (!made.ok()) {
    archive.abandon();
    live.abandon();
    return failed_with(made, undo(place, "", "", loglock));
  }
  made = move_into_place(place, *stored, noted, loglock);
  if (!made.ok()) return made;
  outcome.name = name;
  outcome.moved = split.moved;
  outcome.kept = split.kept;
  return outcome;
}

dos::StatusOr<RecoveredArchive> recover_interrupted_archive(const LogPlace& place,
                                                            dos::FileLock& loglock) {
  dos::StatusOr<std::string> note = loglock.read_note();
  if (!note.ok()) return note.status();
  dos::StatusOr<std::optional<RecoveredArchive>> stopped = stopped_archive(place, *note);
  if (!stopped.ok()) return stopped.status();
  if (!*stopped) return RecoveredArchive{};
  const RecoveredArchive& found = **stopped;
  dos::Status done;
  if (found.done == ArchiveRecovery::kFinished) {
    done = loglock.write_note("");
  } else {
    std::optional<ArchiveNote> noted = noted_archive(*note);
    done = noted ? undo(place, noted->archive_name, noted->archive_identity, loglock)
                 : undo(place, "", "", loglock);
  }
  if (!done.ok()) return done;
  return found;
}

dos::StatusOr<std::optional<RecoveredArchive>> stopped_archive(const LogPlace& place,
                                                               std::string_view note) {
  std::optional<ArchiveNote> noted = noted_archive(note);
  if (noted) {
    // Only the log's identity tells which of the two holds the records: a
    // log that cannot be looked at, or is gone, leaves both as they are.
    dos::StatusOr<std::string> identity = current_identity(beside_log(place, place.name));
    if (!identity.ok()) return identity.status();
    bool replaced = *identity != noted->log_identity;
    return std::optional<RecoveredArchive>(RecoveredArchive{
        replaced ? ArchiveRecovery::kFinished : ArchiveRecovery::kUndone, noted->archive_name});
  }
  for (std::string_view name : {kArchiveTempName, kLiveTempName}) {
    dos::EntryFacts facts = dos::entry_facts(beside_log(place, name));
    if (facts.kind == dos::FileKind::kPlain && !facts.link) {
      return std::optional<RecoveredArchive>(RecoveredArchive{ArchiveRecovery::kUndone, ""});
    }
  }
  return std::optional<RecoveredArchive>();
}

}  // namespace talmail
