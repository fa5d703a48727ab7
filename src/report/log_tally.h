// Counts lines of the mail log into a report.  The summary block begins at
// the first Amount line; Total lines count only behind it, and record lines
// in front of it are the ones earlier rewrites have counted.  A tally may
// count the lines of any stretch of the log: appended to the tally of the
// lines in front of them, its counts become those that one tally of all
// those lines makes.
//
// Its hours are those of the records' stamps, or, given the arrivals of a
// Linux node's mails, those of the arrivals: a record whose text has
// arrivals is counted under its text until the report is made, and then
// as many records of that text as it has arrivals take their hours, the
// rest their stamp's.  Records of one text have one stamp and one length,
// and which of them takes which arrival does not matter.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/amounts.h"
#include "maillog/log_line.h"
#include "maillog/written_lines.h"
#include "report/arrival_hours.h"
#include "report/name_table.h"
#include "report/report.h"

namespace talmail::report {

// A record of `bytes` more, and the records of `more`.
inline void add(Tally& tally, int64_t bytes) {
  ++tally.messages;
  tally.bytes = add_amounts(tally.bytes, bytes);
}

inline void add(Tally& tally, const Tally& more) {
  tally.messages += more.messages;
  tally.bytes = add_amounts(tally.bytes, more.bytes);
}

// The stamps from `first` to `last`, made to take in `at`.
inline void widen(std::optional<Minute>& first, std::optional<Minute>& last, Minute at) {
  if (!first || at < *first) first = at;
  if (!last || at > *last) last = at;
}

inline void widen(std::optional<Minute>& first, std::optional<Minute>& last,
                  std::optional<Minute> at) {
  if (at) widen(first, last, *at);
}

class LogTally {
 public:
  // Its hours by the records' stamps, or by `arrivals` where they have
  // one; they must stay as they are for the tally's life.
  explicit LogTally(DateRange range, const ArrivalHours* arrivals = nullptr)
      : range_(range), arrivals_(arrivals) {}
  // Moved, not copied: the last day's row is one of its own days.
  LogTally(LogTally&&) = default;
  LogTally& operator=(LogTally&&) = default;
  // A tally of the same range and hours that has taken no line yet.
  LogTally fresh() const { return LogTally(range_, arrivals_); }

  // The next line, without its line end.
  void take(std::string_view line);
  // The record lines as TALMAIL writes them that stand next from the start
  // of `stored` on (see WrittenLines): those that begin among its first
  // `room` bytes, up to the first other line.  Their length with their line
  // ends, 0 when the first is none and nothing was taken.
  std::size_t take_written(std::string_view stored, std::size_t room);

  // Adds the counts of `next`, whose lines follow the lines taken here.
  // Exact when both sums_in_any_order().
  void append(const LogTally& next);

  // Adds the counts of `next`, the tally of the next file of a chain of
  // logs: its summary block is the chain's from now on, and every record
  // counted so far stands in front of it, as records the block has counted.
  void append_file(const LogTally& next);
  // The same for the lines taken next, which are the next file's.
  void end_file();

  // A file's running totals by user, as they stood before its first record
  // (its block's totals less its records in front of the block) and as it
  // closes them (with its records behind the block); users at 0 left out.
  struct Balances {
    // By name: a chain's files hold the totals of hundreds of users each.
    using Map = std::vector<std::pair<std::string, int64_t>>;
    Map opening;
    Map closing;
  };
  Balances balances() const;
  // The stamps of the first and last record, whatever the filter shows.
  std::optional<Minute> first_record() const;
  std::optional<Minute> last_record() const;

  // Whether no amount taken was below 0.  Sums stop at the 64-bit limits,
  // and a sum that reached one depends on the order of its parts only when
  // some part is negative (the largest, the largest, less the largest).
  bool sums_in_any_order() const { return !negative_; }

  // The report; `top` rows at most of senders and recipients, 0 for all.
  Report finish(std::string log, int64_t top) const;

 private:
  // A user's lines on one side of the first Amount line.  In a tally of a
  // stretch of the log, "in front" is in front of the stretch's first
  // Amount line: behind the log's first one when the stretch follows it.
  struct Side {
    int64_t bytes = 0;              // of the records
    std::optional<int64_t> totals;  // of the Total lines
    int64_t first_line = -1;        // the line where the user was first met, -1 when not
  };
  // Whom a record is to: a local user, whose lines are totalled, or an
  // address elsewhere, which is a recipient and counts only its tally.
  // Whether a name is local is asked once, when the name is first met.
  struct UserCount {
    enum class Kind : uint8_t { kNew, kLocal, kElsewhere };
    Kind kind = Kind::kNew;
    Tally tally;
    int64_t ferr = 0;
    int64_t unshown_ferr = 0;  // FERR records the filter does not show, which the checks count
    std::optional<Minute> first;
    std::optional<Minute> last;
    // Of every record and Total line, whatever the filter shows: the checks'.
    Side front;
    Side behind;
    // A record in front, not only a Total line: the rewrite then writes the
    // user's total even without one in the block.
    bool front_record = false;
    // Of the records of the files in front of this one in a chain of logs,
    // which its block has counted.
    int64_t earlier_bytes = 0;
  };
  struct SiteCount {
    Tally all;
    Tally local;
  };

  // A record line to be counted, and where its names were guessed to be.
  // Lines as TALMAIL writes them come many at a time, and the rows of
  // their senders and users are too many for the processor's nearest
  // caches: their slots are fetched for a batch of lines, then their rows,
  // and only then are the lines counted, so that no line waits for memory.
  struct Pending {
    RecordParts record;
    uint64_t sender_hash = 0;
    uint64_t user_hash = 0;  // when the record is named
    NameTable<Tally>::Guess sender;
    NameTable<UserCount>::Guess user;
    // The key of a short site (see ShortNames), when the line is one read
    // where it is stored and its site has one.
    bool short_site = false;
    // The length of the whole line, which begins with the record's stamp:
    // its line end with it when it is read where it is stored.  Beside the
    // flag, where it takes no room of its own.
    uint32_t line_length = 0;
    uint64_t site_key = 0;

    std::string_view line() const { return {record.stamp.data(), line_length}; }
  };
  static constexpr std::string_view kFerr = "FERR";

  // Enough lines to cover the wait for memory, few enough to stay in the
  // nearest cache.
  static constexpr std::size_t kBatch = 32;

  using Batch = std::array<Pending, kBatch>;

  // The hashes of the record's sender and, when it is named, its user.
  static void hash_names(Pending& pending);

  // Reads up to kBatch lines into `batch`, and fetches their slots: how many.
  std::size_t read_batch(WrittenLines& lines, Batch& batch) const;
  // Guesses where the rows of the first `count` lines of `batch` are.
  void guess_rows(Batch& batch, std::size_t count);
  void take_record(const Pending& pending);
  // A record that the filter does not show: only what the checks and the
  // month's comparison count.
  void check_record(const Pending& pending, Stamp stamp);
  // A local user as the checks see it; `block`: the log has a summary block.
  static UserCheck checked(std::string_view user, const UserCount& count, bool block);
  std::optional<MonthCompare> month_compare() const;
  // The names of the filter that no record or Total line of the log holds.
  std::vector<UnknownName> unknown_names() const;
  // A record line that was not read in a batch, its names not looked up.
  void take_parts(const RecordParts& record, std::string_view line);
  // Counts a dated record under its text when the text has arrivals: false
  // when it has none, and the record's hour is its stamp's.
  bool count_by_arrival(std::string_view line, int stamp_hour, int64_t amount);
  // The row of the site of a record.
  SiteCount& site(const Pending& pending);
  void take_other_line(std::string_view line);
  void take_amount_line(std::string_view line);
  void take_total_line(std::string_view line);
  // The count of whom a record or Total line is to, its kind known.
  UserCount& addressee(std::string_view name, uint64_t hash,
                       NameTable<UserCount>::Guess guess = {});
  // A local user met on the side of the line being taken.
  void meet(UserCount& user);
  Side& side_of(UserCount& count) const { return in_block_ ? count.behind : count.front; }
  static void add_side(Side& to, const Side& from, int64_t lines_before);
  Tally& day(Day day);
  void note_amount(int64_t amount) { negative_ = negative_ || amount < 0; }

  DateRange range_;
  bool filtered_ = range_.filters();
  Overview overview_;
  // Of the records the filter does not show: the FERR records; the last
  // stamp of those its dates take, whose month is then "this month"; the
  // months of those its names take, for this month against the last.
  int64_t unshown_ferr_ = 0;
  std::optional<Minute> unshown_last_;
  std::map<Month, Tally> unshown_months_;
  // The first and last stamps of the records the filter does not show,
  // for where the files of a chain meet.
  std::optional<Minute> unshown_earliest_;
  std::optional<Minute> unshown_latest_;
  bool in_block_ = false;
  int64_t lines_ = 0;  // lines taken: the number of the next one
  bool negative_ = false;
  StampReader stamps_;
  NameTable<UserCount> addressees_;
  NameTable<SiteCount> sites_;
  // Every record names a site, of few, and their names are mostly short:
  // found by their bytes alone, they need no hash.
  ShortNames<SiteCount, 6> short_sites_;
  NameTable<Tally> senders_;
  std::map<Day, Tally> days_;
  std::array<Tally, 24> hours_{};  // of the records not counted under their text
  const ArrivalHours* arrivals_;
  // A record counted under its text: 16 bytes each, the parts' appended in
  // the order of their lines, which a table of counts by text would take
  // several times over.
  struct ByText {
    uint32_t first_arrival;  // the row of its text's first arrival
    uint8_t stamp_hour;
    int64_t amount;
  };
  std::vector<ByText> by_text_;
  // Records come in runs of one day: the last day's row saves the search.
  Day last_day_ = 0;
  Tally* last_day_row_ = nullptr;
};

// Inlined: it is asked for every record.
[[gnu::always_inline]] inline LogTally::UserCount& LogTally::addressee(
    std::string_view name, uint64_t hash, NameTable<UserCount>::Guess guess) {
  UserCount& count = addressees_.found(name, hash, guess);
  if (count.kind == UserCount::Kind::kNew) {
    count.kind = is_local_user(name) ? UserCount::Kind::kLocal : UserCount::Kind::kElsewhere;
  }
  return count;
}

}  // namespace talmail::report
