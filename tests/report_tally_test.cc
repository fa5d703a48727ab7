// The report's counting, on small logs whose numbers are known, and against
// the rewrite's own totals for the same log.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "report/arrival_hours.h"
#include "report/name_table.h"
#include "report/periods.h"
#include "report/stamp.h"
#include "support/report_support.h"
#include "support/run_fixture.h"

using namespace testing_support;
using talmail::report::ArrivalHours;
using talmail::report::DateRange;
using talmail::report::HoursBy;
using talmail::report::Report;

namespace {

// The stamp goes in unchecked, so a test can write a date that does not exist. The line ends in a
// bare newline; callers that want the log's own line ends pass it through crlf.
std::string record(const std::string& stamp, const std::string& site, const std::string& to,
                   const std::string& from, int64_t length) {
  return stamp + " Site: " + site + ", To: " + to + ", From: " + from +
         ", Len: " + std::to_string(length) + "\n";
}

// An absent minute becomes "null", so a failure prints readable text and an empty optional is
// never dereferenced.
std::string iso(const std::optional<int64_t>& minute) {
  return minute ? talmail::report::iso_minute(*minute) : "null";
}

// Two runs in front of the block, one run behind it, and lines of every
// other kind.
const std::string kLog =
    crlf(record("02-Mar-1996 07:45", "oakhub", "anna", "karl@oakhub.uucp", 1830) +
         record("02-Mar-1996 07:45", "oakhub", "bert", "olga@oakhub.uucp", 912) +
         record("02-Mar-1996 07:46", "millnet", "anna", "FERR", 0) +
         record("02-Mar-1996 07:46", "millnet", "moor!ida", "emil@millnet.uucp", 2204) +
         "Total:   To: anna, Sum: 999\n"  // in front of the block: not counted
         "\nAmount:________02-Mar-1996 07:46\nTotal:   To: bert, Sum: 912\n"
         "Total:   To: anna, Sum: 1830\n\n" +
         record("09-Apr-1996 21:40", "millnet", "dora", "emil@millnet.uucp", 250) +
         record("09-Apr-1996 21:40", "oakhub", "anna", "karl@oakhub.uucp", 136) +
         record("31-Feb-1996 21:40", "oakhub", "gus@far.org", "karl@oakhub.uucp", 27) +
         "a line of no kind\n");

TEST(ReportTally, SectionsOfASmallLog) {
  Report report = report_of(kLog);
  const auto& o = report.overview;
  // All seven records count here, the FERR and the undated one too: 1830 + 912 + 0 + 2204 + 250 +
  // 136 + 27 = 5359.
  EXPECT_EQ(o.records.messages, 7);
  EXPECT_EQ(o.records.bytes, 5359);
  EXPECT_EQ(o.ferr, 1);
  EXPECT_EQ(o.local.messages, 5);
  EXPECT_EQ(o.local.bytes, 3128);
  EXPECT_EQ(o.non_local.messages, 2);
  EXPECT_EQ(o.non_local.bytes, 2231);
  EXPECT_EQ(iso(o.first), "1996-03-02T07:45");
  // The last date is that of the records in April; the 31-Feb line behind them has no date to
  // give.
  EXPECT_EQ(iso(o.last), "1996-04-09T21:40");
  EXPECT_EQ(o.undated, 1);
  EXPECT_EQ(iso(o.block_date), "1996-03-02T07:46");
  EXPECT_EQ(o.block_users, 2);
  // Only the line of no kind counts as unparsed. The Total line in front of the block is ignored
  // for the sums, but it is still recognised.
  EXPECT_EQ(o.unparsed_lines, 1);

  // The next rewrite's order: bert and anna from the block, then dora.
  ASSERT_EQ(report.users.size(), 3u);
  const auto& bert = report.users[0];
  const auto& anna = report.users[1];
  const auto& dora = report.users[2];
  EXPECT_EQ(bert.user, "bert");
  EXPECT_EQ(anna.user, "anna");
  EXPECT_EQ(dora.user, "dora");
  EXPECT_EQ(anna.tally.messages, 3);
  // Records on both sides of the block count: 1830 + 0 + 136.
  EXPECT_EQ(anna.tally.bytes, 1966);
  EXPECT_EQ(anna.ferr, 1);
  EXPECT_EQ(iso(anna.first), "1996-03-02T07:45");
  EXPECT_EQ(iso(anna.last), "1996-04-09T21:40");
  // The stray Sum of 999 is not in this total. Behind the block anna has 136 bytes, and her
  // records in front of it add up to the 1830 of her Total line, so nothing is carried.
  EXPECT_EQ(anna.block_total, 1830);
  EXPECT_EQ(anna.pending, 136);
  EXPECT_EQ(anna.carried, 0);
  // No Total line for dora is not the same as a total of 0, so this is empty. Her carried value is
  // still 0, because there is a block and she has no records in front of it.
  EXPECT_EQ(dora.block_total, std::nullopt);
  EXPECT_EQ(dora.pending, 250);
  EXPECT_EQ(dora.carried, 0);

  ASSERT_EQ(report.sites.size(), 2u);
  EXPECT_EQ(report.sites[0].site, "oakhub");
  EXPECT_EQ(report.sites[0].all.messages, 4);
  EXPECT_EQ(report.sites[0].all.bytes, 2905);
  EXPECT_EQ(report.sites[0].local.messages, 3);
  EXPECT_EQ(report.sites[0].local.bytes, 2878);
  EXPECT_EQ(report.sites[1].site, "millnet");
  EXPECT_EQ(report.sites[1].all.bytes, 2454);
  EXPECT_EQ(report.sites[1].local.bytes, 250);

  // The undated record counts everywhere but here.
  ASSERT_EQ(report.days.size(), 2u);
  EXPECT_EQ(talmail::report::iso_day(report.days[0].day), "1996-03-02");
  // The days hold 4 + 2 messages, one less than the overview's 7.
  EXPECT_EQ(report.days[0].tally.messages, 4);
  EXPECT_EQ(report.days[0].tally.bytes, 4946);
  EXPECT_EQ(talmail::report::iso_day(report.days[1].day), "1996-04-09");
  EXPECT_EQ(report.days[1].tally.bytes, 386);
  ASSERT_EQ(report.months.size(), 2u);
  EXPECT_EQ(talmail::report::iso_month(report.months[1].month), "1996-04");
  EXPECT_EQ(report.months[1].tally.messages, 2);

  // Largest first: emil has 2204 + 250 = 2454 bytes and karl 1830 + 136 + 27 = 1993. FERR keeps a
  // row of its own although its only record has no bytes.
  std::vector<std::string> senders;
  for (const auto& s : report.senders)
    senders.emplace_back(s.name);
  EXPECT_EQ(senders, (std::vector<std::string>{"emil@millnet.uucp", "karl@oakhub.uucp",
                                               "olga@oakhub.uucp", "FERR"}));
  EXPECT_EQ(report.senders[1].tally.messages, 3);
  EXPECT_EQ(report.senders[1].tally.bytes, 1993);
  // This table is for recipients elsewhere; the local ones are in the users' table.
  ASSERT_EQ(report.recipients.size(), 2u);
  EXPECT_EQ(report.recipients[0].name, "moor!ida");
  EXPECT_EQ(report.recipients[1].name, "gus@far.org");
}

struct Reconciliation {
  const char* what;
  std::string log;
  // user, messages, block_total, pending, carried
  std::vector<std::tuple<std::string, int64_t, std::optional<int64_t>, std::optional<int64_t>,
                         std::optional<int64_t>>>
      users;
};

// Stands for "no such value" in the table below, where 0 would mean a sum that was made and came
// to nothing.
constexpr std::nullopt_t kNone = std::nullopt;

// Carried is the block's total less the user's records in front of the block, and pending is the
// sum of those behind it. A total of 10 over a record of 4 carries 6; records of 9 without a Total
// line carry 0 - 9 = -9. Without a block nothing can be carried, so that is empty and the whole
// log is pending, with the Total lines in it: 5 + 2 = 7. Two blocks of 5 and 7 make a total of 12.
const Reconciliation kReconciliations[] = {
    {"block backed by its records",
     record_text("anna", 10) + record_text("bert", 5) + block_text({{"anna", 10}, {"bert", 5}}),
     {{"anna", 1, 10, 0, 0}, {"bert", 1, 5, 0, 0}}},
    {"records pending behind the block",
     record_text("anna", 10) + block_text({{"anna", 10}}) + record_text("anna", 7) +
         record_text("carl", 3),
     {{"anna", 2, 10, 7, 0}, {"carl", 1, kNone, 3, 0}}},
    {"a record removed in front of the block",
     record_text("anna", 10) + block_text({{"anna", 110}}),
     {{"anna", 1, 110, 0, 100}}},
    {"a record edited to less",
     record_text("anna", 4) + block_text({{"anna", 10}}),
     {{"anna", 1, 10, 0, 6}}},
    {"a log that began with a block",
     block_text({{"anna", 500}}) + record_text("anna", 1),
     {{"anna", 1, 500, 1, 500}}},
    {"records in front without a Total line",
     record_text("anna", 9) + block_text({}),
     {{"anna", 1, kNone, 0, -9}}},
    {"no block: the next rewrite counts every record",
     record_text("anna", 10) + record_text("anna", 2),
     {{"anna", 2, kNone, 12, kNone}}},
    {"no Amount line: the rewrite counts Total lines too",
     "Total:   To: anna, Sum: 5\n" + record_text("anna", 2),
     {{"anna", 1, kNone, 7, kNone}}},
    {"Total lines in front of the block do not count",
     "Total:   To: anna, Sum: 5\n" + record_text("anna", 2) + block_text({{"anna", 2}}),
     {{"anna", 1, 2, 0, 0}}},
    {"Total lines of a second block count, its Amount line does not",
     block_text({{"anna", 5}}) + block_text({{"anna", 7}}),
     {{"anna", 0, 12, 0, 12}}},
};

TEST(ReportTally, Reconciliation) {
  for (const Reconciliation& c : kReconciliations) {
    SCOPED_TRACE(c.what);
    Report report = report_of(crlf(c.log));
    // Stops here when the counts differ, as the loop below uses the same index in both lists.
    ASSERT_EQ(report.users.size(), c.users.size());
    for (std::size_t i = 0; i < c.users.size(); ++i) {
      const auto& [user, messages, block_total, pending, carried] = c.users[i];
      const auto& row = report.users[i];
      EXPECT_EQ(row.user, user);
      EXPECT_EQ(row.tally.messages, messages);
      EXPECT_EQ(row.block_total, block_total);
      EXPECT_EQ(row.pending, pending);
      EXPECT_EQ(row.carried, carried);
      // A gap in either direction flags the user, so -9 does as well as 100. An unknown carried
      // value does not.
      EXPECT_EQ(row.flagged(), carried.value_or(0) != 0);
    }
    // Whatever the columns say, the totals they lead to must be those that the rewrite gives for
    // the same bytes.
    EXPECT_EQ(next_totals(report), rewrite_totals(crlf(c.log)));
  }
}

struct Filter {
  const char* what;
  DateRange range;
  int64_t records;
  std::vector<std::string> users;
};

TEST(ReportTally, DateFilters) {
  using talmail::report::parse_iso_day;
  // Both ends of a range belong to it, so one day is given as the same day twice. The users keep
  // the block's order: bert comes before anna, and anna before dora although dora's record stands
  // first in April.
  const Filter filters[] = {
      {"since", {parse_iso_day("1996-04-01"), std::nullopt}, 2, {"anna", "dora"}},
      {"until", {std::nullopt, parse_iso_day("1996-03-02")}, 4, {"bert", "anna"}},
      {"one day", {parse_iso_day("1996-04-09"), parse_iso_day("1996-04-09")}, 2, {"anna", "dora"}},
      {"no record", {parse_iso_day("1997-01-01"), std::nullopt}, 0, {}},
  };
  for (const Filter& f : filters) {
    SCOPED_TRACE(f.what);
    Report report = report_of(kLog, f.range);
    EXPECT_EQ(report.overview.records.messages, f.records);
    // The undated record cannot be placed in any range; it is only counted.
    EXPECT_EQ(report.overview.undated, 1);
    std::vector<std::string> users;
    for (const auto& u : report.users) {
      users.push_back(u.user);
      // With a range of dates the three columns that depend on the summary block are empty, not 0,
      // so no user can be flagged in such a report.
      EXPECT_EQ(u.block_total, std::nullopt);
      EXPECT_EQ(u.pending, std::nullopt);
      EXPECT_EQ(u.carried, std::nullopt);
    }
    EXPECT_EQ(users, f.users);
  }
}

// The hours of the records whose text has arrivals are those of the
// arrivals, one record for each, earliest first; the other records', and
// those a text has more of than arrivals, their stamps'.  Lines read where
// they are stored and lines of the general reader (a site with a "T") alike,
// whatever their line end.
TEST(ReportTally, HoursByArrival) {
  // The lengths double from record to record, so the bytes of an hour tell which records are in
  // it: 60 in hour 21 can only be the 20 and the 40.
  const std::string twice = record("02-Mar-1996 07:45", "hub", "anna", "karl@hub", 10);
  const std::string general = record("02-Mar-1996 21:40", "Tux", "bert", "karl@hub", 20);
  const std::string none = record("02-Mar-1996 21:41", "hub", "dora", "karl@hub", 40);
  const std::string fewer = record("02-Mar-1996 08:00", "hub", "erik", "karl@hub", 80);
  // The second copy of the first record ends in a bare newline and the others in CR LF, so both
  // copies have to match the same arrival text.
  const std::string log = crlf(twice + general + none) + twice + crlf(fewer);
  // Arrivals are added under the line's text without its newline.
  auto text = [](const std::string& line) { return line.substr(0, line.size() - 1); };
  // The text that the log holds twice has one arrival, so one record moves to hour 3 and the other
  // stays in hour 7. The text of the 80-byte record has two, added out of order, and its single
  // record takes the earlier, hour 2. The arrival at 5 belongs to no line of this log.
  ArrivalHours arrivals;
  arrivals.add(text(twice), 3);
  arrivals.add(text(general), 13);
  arrivals.add(text(fewer), 14);
  arrivals.add(text(fewer), 2);
  arrivals.add("a record of another log", 5);
  // Comes after the last add and before a report reads the arrivals.
  arrivals.seal();
  struct Case {
    const char* what;
    const ArrivalHours* arrivals;
    HoursBy by;
    int64_t by_arrival;
    std::map<int, int64_t> bytes_by_hour;
  };
  // Has nothing in it, and is not the same as a null pointer: the report still says that it goes
  // by arrival, but places each record by its stamp.
  const ArrivalHours no_arrivals;
  const Case cases[] = {
      {"by stamp", nullptr, HoursBy::kStamp, 0, {{7, 20}, {8, 80}, {21, 60}}},
      {"by arrival",
       &arrivals,
       HoursBy::kArrival,
       3,
       {{2, 80}, {3, 10}, {7, 10}, {13, 20}, {21, 40}}},
      {"by arrival, none kept", &no_arrivals, HoursBy::kArrival, 0, {{7, 20}, {8, 80}, {21, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report report = report_of(log, {}, c.arrivals);
    EXPECT_EQ(report.hours_by, c.by);
    EXPECT_EQ(report.hours_by_arrival, c.by_arrival);
    std::map<int, int64_t> bytes_by_hour;
    int64_t messages = 0;
    for (int hour = 0; hour < 24; ++hour) {
      if (report.hours[hour].bytes != 0) bytes_by_hour[hour] = report.hours[hour].bytes;
      messages += report.hours[hour].messages;
    }
    EXPECT_EQ(bytes_by_hour, c.bytes_by_hour);
    // Each of the five records falls in exactly one hour, so none is lost or counted twice when it
    // moves to its arrival.
    EXPECT_EQ(messages, 5);
  }
}

// Sites are found by their bytes when they are short: many of them, more
// than the places that remember them, some the start of another, and
// some too long for a key, each counted as its own.
TEST(ReportTally, ManyShortSites) {
  // Seven bytes are the longest name that makes a key, so "abcdefg" has one and "abcdefgh" does
  // not. The empty site is a name like the others.
  std::vector<std::string> sites = {"", "a", "ab", "abcdefg", "abcdefgh", "abcdefghij"};
  for (int k = 0; k < 200; ++k)
    sites.push_back("s" + std::to_string(k));
  std::map<std::string, int64_t> bytes;
  std::string log;
  std::mt19937 random(5);
  for (int line = 0; line < 5000; ++line) {
    const std::string& site = sites[random() % sites.size()];
    int64_t length = static_cast<int64_t>(random() % 1000);
    // Adding even a length of 0 makes the entry, so the expected sites are those that the log
    // really names.
    bytes[site] += length;
    log += record("02-Mar-1996 07:45", site, "anna", "karl@oakhub.uucp", length);
  }
  Report report = report_of(log);
  std::map<std::string, int64_t> counted;
  // Assigns and does not add: a site split over two rows would keep the bytes of one row only, and
  // the maps would differ.
  for (const auto& s : report.sites)
    counted[s.site] = s.all.bytes;
  EXPECT_EQ(counted, bytes);
}

// Names are compared in words that overlap: a byte that differs is found
// wherever it stands, in a name of any length.
TEST(ReportNameTable, SameBytesSeesEveryByte) {
  // Size 0 is included: two empty names are the same.
  for (std::size_t size = 0; size <= 80; ++size) {
    // Two buffers, so that equal contents are compared and not one address with itself. The
    // letters filled in below run on from byte to byte, so a word read from the wrong offset would
    // show.
    std::string a(size, 'x'), b(size, 'x');
    for (std::size_t k = 0; k < size; ++k)
      a[k] = b[k] = static_cast<char>('a' + k % 26);
    EXPECT_TRUE(talmail::report::same_bytes(a.data(), b.data(), size)) << size;
    for (std::size_t k = 0; k < size; ++k) {
      // A new copy for each position, so exactly one byte differs. "#" is never one of the letters
      // used, so it always makes a difference.
      std::string c = b;
      c[k] = '#';
      EXPECT_FALSE(talmail::report::same_bytes(a.data(), c.data(), size)) << size << " " << k;
    }
  }
}

// Every byte of a name moves its hash, and the slots that the hashes of
// names alike in all but a few digits choose are spread as at random: a
// table of senders probes a step or two for each.
TEST(ReportNameTable, HashSpreadsNames) {
  using talmail::report::name_hash;
  for (std::size_t size = 0; size <= 80; ++size) {
    std::string name(size, 'x');
    for (std::size_t k = 0; k < size; ++k)
      name[k] = static_cast<char>('a' + k % 26);
    const uint64_t hash = name_hash(name);
    for (std::size_t k = 0; k < size; ++k) {
      std::string other = name;
      other[k] = '#';
      EXPECT_NE(name_hash(other), hash) << size << " " << k;
    }
    // One more byte at the end must change the hash too, also for the empty name.
    EXPECT_NE(name_hash(name + 'x'), hash) << size;
  }
  // 20,000 names in 65,536 slots: about 17,200 slots taken when the choice
  // is random.
  std::set<uint64_t> slots;
  for (int k = 0; k < 20000; ++k) {
    // The running number makes all 20,000 names different, though many share their site or node,
    // as the senders of a real log would.
    std::string sender = "site" + std::to_string(k % 20) + "!person" + std::to_string(k) + "@node" +
                         std::to_string(k % 300) + ".uucp";
    // The slot is taken from bits 32 to 47 of the hash, so it is those bits that have to be well
    // mixed.
    slots.insert((name_hash(sender) >> 32) & 0xFFFF);
  }
  // The bound is about 4 percent below the random figure. The names are fixed, so the count is the
  // same in each run.
  EXPECT_GT(slots.size(), 16500u);
}

TEST(ReportShortNames, KeysTellNamesApart) {
  using Names = talmail::report::ShortNames<int, 4>;
  // Eight bytes stored from each name's start, as in a line of the log.
  const std::string stored("abcdefg\0\0\0\0\0\0\0\0\0", 16);
  // Cuts the name out of the longer buffer, so that there are eight bytes to read from its start.
  // The last names begin at offset 7, and 7 + 8 = 15 is still inside the 16.
  auto key = [&stored](std::size_t at, std::size_t size) {
    uint64_t k = 0;
    EXPECT_TRUE(Names::key_of(std::string_view(stored).substr(at, size), k));
    return k;
  };
  // These are the empty name, "a", "ab", "abcdefg", and one and two zero bytes. Names of zero
  // bytes differ from the empty one only in length, so the length has to be part of the key.
  const uint64_t keys[] = {key(0, 0), key(0, 1), key(0, 2), key(0, 7), key(7, 1), key(7, 2)};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    for (std::size_t j = i + 1; j < std::size(keys); ++j)
      EXPECT_NE(keys[i], keys[j]) << i << " " << j;
  }
  // The bytes behind a name are none of its key.
  EXPECT_EQ(key(0, 2), [] {
    uint64_t k = 0;
    Names::key_of(std::string_view("abXXXXXXXX", 2), k);
    return k;
  }());
  uint64_t none = 0;
  // A name of eight bytes leaves no room in the key for its length and is refused, so the caller
  // has to look it up another way.
  EXPECT_FALSE(Names::key_of("abcdefgh", none));

  // The table keeps pointers to the rows it is given, not copies: find returns the address of row
  // itself, so a row must stay where it is for as long as it is remembered.
  Names names;
  int row = 7, other = 8;
  EXPECT_EQ(names.find(keys[1]), nullptr);
  names.remember(keys[1], row);
  EXPECT_EQ(names.find(keys[1]), &row);
  // A key that was never remembered gives null, even if it shares its place with one that was.
  EXPECT_EQ(names.find(keys[2]), nullptr);
  // Of two names in one place, the one remembered last.
  for (uint64_t k : keys)
    names.remember(k, other);
  // The loop pointed this key at the other row, and a later key may have taken its place since;
  // remembering it again must win over both.
  names.remember(keys[1], row);
  EXPECT_EQ(names.find(keys[1]), &row);
}

TEST(ReportPeriods, NamedPeriods) {
  using talmail::report::iso_day;
  // The first of March in a leap year: yesterday and the end of last month both have to find 29
  // February, and this month runs on to the 31st, past today.
  auto today = talmail::report::parse_iso_day("2024-03-01");
  const std::tuple<const char*, const char*, const char*> periods[] = {
      {"today", "2024-03-01", "2024-03-01"},      {"yesterday", "2024-02-29", "2024-02-29"},
      {"this-month", "2024-03-01", "2024-03-31"}, {"last-month", "2024-02-01", "2024-02-29"},
      {"2023-12", "2023-12-01", "2023-12-31"},
  };
  for (const auto& [when, since, until] : periods) {
    SCOPED_TRACE(when);
    auto range = talmail::report::named_period(when, *today);
    ASSERT_TRUE(range);
    EXPECT_EQ(iso_day(*range->since), since);
    EXPECT_EQ(iso_day(*range->until), until);
  }
  // A month needs two digits and must exist. A full date is no named period, although it begins
  // with a good month.
  for (const char* bad : {"tomorrow", "2023-13", "2023-1", "", "2023-12-01"}) {
    EXPECT_FALSE(talmail::report::named_period(bad, *today)) << bad;
  }
}

TEST(ReportStamps, WhatParses) {
  // A null text means that the stamp must be refused. A stamp before 1970 is a good one, although
  // its minute is below zero.
  const std::pair<const char*, const char*> stamps[] = {
      {"05-Mar-1994 09:12", "1994-03-05T09:12"},
      {"29-Feb-2024 23:59", "2024-02-29T23:59"},
      {"31-Dec-1969 00:00", "1969-12-31T00:00"},
      {"29-Feb-2023 10:00", nullptr},
      {"05-Mrz-1994 09:12", nullptr},
      {"05-Mar-1994 24:00", nullptr},
      {"05-Mar-1994 09:1", nullptr},
      {"05-Mar-1994 09:12x", nullptr},
      {"", nullptr},
  };
  for (const auto& [stamp, iso_text] : stamps) {
    SCOPED_TRACE(stamp);
    auto minute = talmail::report::parse_stamp(stamp);
    // Has to stop the test: past this line, a minute that is there means that iso_text is not null
    // and can be compared.
    ASSERT_EQ(minute.has_value(), iso_text != nullptr);
    if (minute) {
      EXPECT_EQ(talmail::report::iso_minute(*minute), iso_text);
    }
  }
}

TEST(ReportStamps, IsoForms) {
  using talmail::report::day_from;
  const struct {
    talmail::report::Day day;
    const char* iso;
  } kDays[] = {
      {day_from(1994, 3, 5), "1994-03-05"}, {day_from(1969, 12, 31), "1969-12-31"},
      {day_from(0, 1, 1), "0000-01-01"},    {day_from(9999, 12, 31), "9999-12-31"},
      {day_from(-1, 1, 1), "-001-01-01"},
  };
  for (const auto& c : kDays) {
    SCOPED_TRACE(c.iso);
    EXPECT_EQ(talmail::report::iso_day(c.day), c.iso);
    // The month is the day's text without its last three characters, a hyphen and two digits,
    // which also holds for a year below 0.
    EXPECT_EQ(talmail::report::iso_month(talmail::report::month_of(c.day)),
              std::string(c.iso).substr(0, std::string(c.iso).size() - 3));
    // Minutes count on from the start of the day even before 1970: day -1 gives -1440 + 547 =
    // -893, which must still read as 09:07 on 31 December 1969. The LL makes the product 64 bits
    // wide.
    EXPECT_EQ(talmail::report::iso_minute(c.day * 1440LL + 9 * 60 + 7),
              std::string(c.iso) + "T09:07");
  }
}

// The reader of a log's stamps, which reads a stamp's date and time apart
// and remembers the last of each, reads every stamp as it parses whole,
// whatever stamp came before it.
TEST(ReportStamps, ReaderReadsWhatParses) {
  // Many of the odd forms have the same 17 characters as a plain stamp, with a blank, a digit or
  // the colon moved, so the length alone does not tell them apart.
  const char* const stamps[] = {
      "05-Mar-1994 09:12", "05-Mar-1994 23:59", "05-MAR-1994 09:12", "5-Mar-1994  09:12",
      "05-Mar-1994  9:12", " 5-Mar-1994 09:12", "05-Mar-1994 9:12 ", "05-Mar-1994\t09:12",
      "29-Feb-2023 10:00", "29-Feb-2023 10:01", "05-Mrz-1994 09:12", "05-Mar-1994 24:00",
      "05-Mar-1994 09:1",  "05-Mar-199409:12x", "5-Mar-19945 09:12", "",
      "31-Dec-1969 23:59", "01-Jan-1900 00:00", "00-Mar-1994 09:12", "32-Mar-1994 09:12",
      "31-Apr-1994 09:12", "05-mar-1994 09:12", "05-Mar-0000 09:12", "05-Sept-199 09:12",
      "05-Dec-9999 23:59", "05-Jan-20x4 09:12", "05-Xyz-1994 09:12", "05-anF-1994 09:12",
  };
  // Before 1970 too, a stamp falls in its own day and hour.
  EXPECT_EQ(talmail::report::stamp_of(talmail::report::parse_stamp("31-Dec-1969 23:59")),
            (talmail::report::Stamp{true, -1, -1, 23}));
  // One reader for all the pairs: a new one for each would have nothing remembered that could go
  // wrong.
  talmail::report::StampReader reader;
  for (const char* before : stamps) {
    for (const char* stamp : stamps) {
      SCOPED_TRACE(std::string(before) + " then " + stamp);
      // Only fills the reader's memory with this stamp's date and time, readable or not. Its
      // result is checked when the stamp takes its turn in the inner loop.
      reader.read(before);
      talmail::report::Stamp parsed =
          talmail::report::stamp_of(talmail::report::parse_stamp(stamp));
      EXPECT_EQ(reader.read(stamp), parsed);
      // The second read finds the stamp's own parts remembered, and must not turn a refused stamp
      // into a good one.
      EXPECT_EQ(reader.read(stamp), parsed);
    }
  }
}

}  // namespace
