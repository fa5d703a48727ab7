// What a report of the mail log says: the overview and its tables, as
// counted by the reading rules of the rewrite.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/stamp.h"
#include "report/text_blocks.h"

namespace talmail::report {

struct Tally {
  int64_t messages = 0;
  int64_t bytes = 0;
};

// The records that the tables show: those of the days from `since` to
// `until`, both ends included (open ends without), to one of `users` and
// through one of `sites` (any, when the list is empty).  Names match
// whatever their letter case: the log writes them as the mail gave them.
// The checks see every record, whatever the range shows.
struct DateRange {
  std::optional<Day> since;
  std::optional<Day> until;
  std::vector<std::string> users{};
  std::vector<std::string> sites{};
  bool filters() const { return dates() || !users.empty() || !sites.empty(); }
  bool dates() const { return since || until; }
  bool holds(Day day) const { return (!since || day >= *since) && (!until || day <= *until); }
  // A record without a date cannot be placed in a range of dates.
  bool takes(std::optional<Day> day, std::string_view user, std::string_view site) const {
    bool dated = !dates() ? true : day && holds(*day);
    return dated && takes_names(user, site);
  }
  bool takes_names(std::string_view user, std::string_view site) const {
    return named_in(users, user) && named_in(sites, site);
  }
  static bool same_name(std::string_view a, std::string_view b);

 private:
  static bool named_in(const std::vector<std::string>& names, std::string_view name) {
    if (names.empty()) return true;
    for (const std::string& n : names)
      if (same_name(n, name)) return true;
    return false;
  }
};

struct Overview {
  Tally records;
  int64_t ferr = 0;
  Tally local;
  Tally non_local;
  std::optional<Minute> first;
  std::optional<Minute> last;
  int64_t undated = 0;
  bool has_block = false;
  std::optional<Minute> block_date;  // none also when the Amount line's stamp does not parse
  int64_t block_users = 0;
  int64_t unparsed_lines = 0;
  // Record lines, whether the filters took them or not: a file of none,
  // though not empty, is no mail log.
  int64_t record_lines = 0;
};

// A local user.  Without a date filter, how the summary block stands with
// the records: block_total, the sum of the user's Total lines behind the
// first Amount line (none without one); pending, the bytes the next rewrite
// adds; carried, block_total less the bytes of the records in front of the
// block (none without a block).
struct UserRow {
  std::string user;
  Tally tally;
  int64_t ferr = 0;
  std::optional<Minute> first;
  std::optional<Minute> last;
  std::optional<int64_t> block_total;
  std::optional<int64_t> pending;
  std::optional<int64_t> carried;
  bool flagged() const { return carried && *carried != 0; }
};

struct SiteRow {
  std::string site;
  Tally all;
  Tally local;
};

struct DayRow {
  Day day;
  Tally tally;
};

// Every month from the first record's to the last one's, those without
// records too.
struct MonthRow {
  Month month;
  Tally tally;
  std::optional<int64_t> bytes_change{};  // against the month before; none for the first
};

// A sender or recipient; the name is kept in its report's name_text.
struct NameRow {
  std::string_view name;
  Tally tally;
};

// How the tables of names are ordered: by bytes and by messages largest
// first, by name A to Z, by the first record earliest first, by the last
// record latest first; ties by name.  Tables without dates order by bytes
// for first and last.
enum class Order { kBytes, kMessages, kName, kFirst, kLast };

// How text and HTML give sizes: rounded to KB, MB and GB for a glance, or
// in whole bytes (--bytes), to add up by hand or hold against a spool.
enum class Sizes { kRounded, kExact };

// Which hour of the day the hours table gives a record: its stamp's, or
// the hour its mail arrived where the counted jobs of a Linux node keep it
// (--hours arrival).
enum class HoursBy { kStamp, kArrival };

// What needs a look before the numbers.  `rows` names the users, the
// recipients or the days it concerns.
struct Alert {
  enum class Kind {
    kOverQuota,
    kNearQuota,
    kFerr,
    kMismatch,
    kPending,
    kUndated,
    kUnparsed,
    kFuture,
    kBlank,
    kGap,
    kOverlap
  };
  Kind kind;
  int64_t count = 0;             // records, lines, users or names
  std::optional<int64_t> bytes;  // where the alert is about bytes
  std::vector<std::string> rows;
  std::optional<Month> month{};  // of a quota's alert
  // Mismatches, FERR records, unparsed lines, users near or over their
  // quota and files of a chain that do not follow on: what --check fails
  // on.
  bool problem() const {
    return kind == Kind::kFerr || kind == Kind::kMismatch || kind == Kind::kUnparsed ||
           kind == Kind::kOverQuota || kind == Kind::kNearQuota || kind == Kind::kGap ||
           kind == Kind::kOverlap;
  }
};

// A local user as the checks see it, over every record of the log: the
// FERR records to the user, and how the summary block stands with the
// records (see UserRow).
struct UserCheck {
  std::string user;
  int64_t ferr = 0;
  std::optional<int64_t> block_total;
  std::optional<int64_t> pending;
  std::optional<int64_t> carried;
  bool flagged() const { return carried && *carried != 0; }
};

// What the checks found: always over the whole log, as a filter narrows
// the tables, never the checks (a cron job's `--check -d last-month` must
// still see a damaged log).  Unparsed lines and records without a date are
// the overview's, which counts them over the whole log as well.
struct LogCheck {
  int64_t record_lines = 0;
  int64_t ferr = 0;
  std::vector<UserCheck> users;  // in the order of the next rewrite
};

// This month against the month before, whole calendar months of the
// records to the users and through the sites of the filter: "this month"
// is that of the last record the dates of the filter take (of the log,
// without dates), never the clock's, so that a report of an old log or
// of a past month compares what it shows.
struct MonthCompare {
  Month month;
  Tally now;
  Tally before;
};

// A name of --user or --site that no record of the log holds, and the
// names of the log nearest to it.
struct UnknownName {
  bool user = true;  // else a site
  std::string name;
  std::vector<std::string> nearest;
};

// A user whose month came near the quota of the rates file or went over
// it.
struct QuotaUse {
  std::string user;
  Tally used;
  bool over = false;
};

// Two files of a chain of logs, one after the other, whose records do not
// follow on: the later one's running totals do not start where the
// earlier one closes them, or their records' dates overlap.  A gap when
// records seem missing between them (a total starts higher), an overlap
// when they seem to be in both (lower, or the dates overlap).
struct ChainBreak {
  enum class Kind { kGap, kOverlap };
  Kind kind = Kind::kGap;
  std::string before;  // the files, as the report names them
  std::string after;
  int64_t users = 0;  // whose running totals do not follow on
};

struct Report {
  std::string log;  // the path as the user gave it
  // The files read as one history, oldest first: archives beside the log
  // and the logs given; the log alone when there is no other.
  std::vector<std::string> files;
  std::vector<ChainBreak> breaks;
  DateRange range;
  // The day the report counts as today: records dated after it.  None
  // leaves out what depends on it.
  std::optional<Day> today;
  // When the report was made, to the minute; none when only the day is
  // known (TALMAILCTL_TODAY fixes the day, not the time).
  std::optional<Minute> made;
  // The board's node name from its static file; empty when not known.
  std::string board;
  // Rows of each table of names that text and HTML show, 0 for all; CSV
  // and JSON give every row.
  int64_t top = 0;
  bool colour = false;  // the text format paints headings and alerts
  int64_t width = 80;   // the text format's lines: at most as many characters
  Sizes sizes = Sizes::kRounded;
  Overview overview;
  std::vector<UserRow> users;
  std::vector<SiteRow> sites;
  std::vector<DayRow> days;
  std::vector<MonthRow> months;
  std::vector<NameRow> senders;
  std::vector<NameRow> recipients;
  // The users and recipients of the tables whose name holds a blank, by
  // name: a batched job's recipients that a run logged as one, "anna dora".
  std::vector<NameRow> blank_names;
  TextBlocks name_text;           // of the senders, recipients and blank names
  std::array<Tally, 24> hours{};  // by the hour of the day, as `hours_by` gives it
  HoursBy hours_by = HoursBy::kStamp;
  int64_t hours_by_arrival = 0;  // records placed by their arrival; the rest by their stamp
  LogCheck check;
  // None when no record has a date and the filter gives none.
  std::optional<MonthCompare> month_compare;
  std::vector<UnknownName> unknown_names;
  // The month the quotas are held to, the last of the log or of the
  // filter, and the users near or over theirs; none without a rates file.
  std::optional<Month> quota_month;
  std::vector<QuotaUse> quotas;
};

// Sorts the tables of names by `order`, and fills in what is counted from
// the tables (the months between, each month's change).
void arrange(Report& report, Order order);

// What needs attention, in the order the report shows it: the one list
// of alerts that every format and --check take.
std::vector<Alert> alerts_of(const Report& report);
std::string_view alert_key(Alert::Kind kind);  // "mismatch", as JSON names it

}  // namespace talmail::report
