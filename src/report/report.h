// What a report of the mail log says: the overview and its tables, as
// counted by the reading rules of the rewrite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/stamp.h"

namespace talmail::report {

struct Tally {
  int64_t messages = 0;
  int64_t bytes = 0;
};

// The days whose records are counted, both ends included; open ends without.
struct DateRange {
  std::optional<Day> since;
  std::optional<Day> until;
  bool filters() const { return since || until; }
  bool holds(Day day) const { return (!since || day >= *since) && (!until || day <= *until); }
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

struct MonthRow {
  Month month;
  Tally tally;
};

struct NameRow {
  std::string name;
  Tally tally;
};

struct Report {
  std::string log;  // the path as the user gave it
  DateRange range;
  Overview overview;
  std::vector<UserRow> users;
  std::vector<SiteRow> sites;
  std::vector<DayRow> days;
  std::vector<MonthRow> months;
  std::vector<NameRow> senders;
  std::vector<NameRow> recipients;
};

}  // namespace talmail::report
