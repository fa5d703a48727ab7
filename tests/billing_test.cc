// The rates file, the charges and the quota's states (src/billing): each
// rounding, the allowance, the minimum, a user's overrides, the decimals,
// and every amount that would leave 64 bits refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "billing/charge.h"
#include "billing/quota.h"
#include "billing/rates.h"
#include "billing/statement.h"
#include "support/report_support.h"

namespace {

using talmail::billing::bytes_price;
using talmail::billing::PeriodCharge;
using talmail::billing::Prices;
using talmail::billing::Quota;
using talmail::billing::QuotaState;
using talmail::billing::Rates;
using talmail::billing::RoundEach;
using talmail::billing::Rounding;

// The largest int64_t, 9223372036854775807. The tables put it where a sum or product that wraps
// would show up as a wrong number instead of a refusal.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// One call of bytes_price and its result. The price is bytes * per_kb / 1,024,000, as per_kb
// counts thousandths for 1,024 bytes: 512 bytes at 5000 give 2,560,000 / 1,024,000 = 2.5 before
// rounding.
struct PriceCase {
  int64_t bytes;
  int64_t per_kb;  // thousandths of a minor unit
  Rounding rounding;
  // No value means that the price itself does not fit in 64 bits; a price of 0 is a value.
  std::optional<int64_t> price;
};

// 1,024,001 bytes at 1 go one over the divisor of 1,024,000, so rounding up gives 2, while one
// byte fewer gives exactly 1. In the kMax rows a per_kb of 1,024,000 cancels the divisor and
// leaves kMax itself; 1,024,001 pushes the price past the limit.
const PriceCase kPrices[] = {
    {0, 5000, Rounding::kUp, 0},
    {1024, 5000, Rounding::kUp, 5},
    {1024, 5000, Rounding::kNearest, 5},
    // 1 byte at 5 cents per KB: 5/1024 of a cent.
    {1, 5000, Rounding::kUp, 1},
    {1, 5000, Rounding::kNearest, 0},
    // Half a KB at 5 cents: 2.5 cents, halves up.
    {512, 5000, Rounding::kNearest, 3},
    {511, 5000, Rounding::kNearest, 2},
    {512, 5000, Rounding::kUp, 3},
    // A tenth of a cent per KB: 1,000 KB cost one cent.
    {1024 * 1000, 1000, Rounding::kUp, 1000},
    {1024 * 1000 + 1, 1, Rounding::kUp, 2},
    {1024 * 1000, 1, Rounding::kNearest, 1},
    // The product leaves 64 bits, the price does not.
    {kMax, 1024000, Rounding::kUp, kMax},
    {kMax, 1024001, Rounding::kUp, std::nullopt},
    {kMax, kMax, Rounding::kNearest, std::nullopt},
};

TEST(Billing, BytesArePricedExactlyAndRoundedAsAsked) {
  for (const PriceCase& c : kPrices) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes at " + std::to_string(c.per_kb));
    EXPECT_EQ(bytes_price(c.bytes, c.per_kb, c.rounding), c.price);
  }
}

// ferr stands last and has a default, so a row writes an ordinary mail as {1024} and a FERR record
// as {0, true}.
struct Mail {
  int64_t bytes;
  bool ferr = false;
};

// A run of mails under one set of prices. charges holds what add_mail returns for each, in order;
// under RoundEach::kPeriod that is the per-message price alone, and the bytes show up in the
// total.
struct PeriodCase {
  std::string name;
  Prices prices;
  std::vector<Mail> mails;
  std::vector<std::optional<int64_t>> charges;  // of each mail
  // Written in the order bytes, messages, minimum added, sum. {{}} is a total that is present and
  // charges nothing; std::nullopt is a total refused because an amount left 64 bits.
  std::optional<PeriodCharge::Total> total;
};

// The return fills Prices by position. The first four arguments share one type, so a swapped pair
// would still compile and quietly price something else.
Prices prices(int64_t per_kb, int64_t per_message, int64_t minimum, int64_t free_bytes,
              Rounding rounding = Rounding::kUp, RoundEach each = RoundEach::kMail) {
  return {per_kb, per_message, minimum, free_bytes, rounding, each};
}

// Mails of 1, 1 and 1,024 bytes at 5 a KB show the two ways to round: per mail 1 + 1 + 5 = 7, per
// period 1,026 bytes cost 5.01, so 6. With 1,500 free bytes the first 1,000 are free and the
// second mail pays for 500, 2.44 rounded up to 3. A refusal lasts: once the second per-message
// price of kMax overflows the sum, the third mail and the total have no value either.
const PeriodCase kPeriods[] = {
    {"no mail costs nothing, not even the minimum", prices(5000, 10, 100, 0), {}, {}, {{}}},
    {"each mail rounded up on its own",
     prices(5000, 1, 0, 0),
     {{1}, {1}, {1024}},
     {2, 2, 6},
     {{7, 3, 0, 10}}},
    {"the period's bytes rounded once",
     prices(5000, 1, 0, 0, Rounding::kUp, RoundEach::kPeriod),
     {{1}, {1}, {1024}},
     {1, 1, 1},
     {{6, 3, 0, 9}}},
    {"rounded to the nearest per mail",
     prices(5000, 0, 0, 0, Rounding::kNearest),
     {{512}, {511}, {100}},
     {3, 2, 0},
     {{5, 0, 0, 5}}},
    {"the allowance is used up by the first bytes, across mails",
     prices(5000, 0, 0, 1500),
     {{1000}, {1000}, {1024}},
     {0, 3, 5},
     {{8, 0, 0, 8}}},
    {"the allowance per period",
     prices(5000, 0, 0, 1024, Rounding::kUp, RoundEach::kPeriod),
     {{1000}, {1000}, {1072}},
     {0, 0, 0},
     {{10, 0, 0, 10}}},
    {"the minimum tops a small period up", prices(5000, 1, 50, 0), {{1024}}, {6}, {{5, 1, 44, 50}}},
    {"the minimum does not lower a larger charge",
     prices(5000, 0, 4, 0),
     {{2048}},
     {10},
     {{10, 0, 0, 10}}},
    {"a FERR record is listed free and does not open the minimum",
     prices(5000, 10, 50, 0),
     {{0, true}},
     {0},
     {{}}},
    {"a FERR record beside a mail",
     prices(5000, 10, 0, 0),
     {{0, true}, {1024}},
     {0, 15},
     {{5, 10, 0, 15}}},
    {"per-message prices that leave 64 bits are refused",
     prices(0, kMax, 0, 0),
     {{1}, {1}, {1}},
     {kMax, std::nullopt, std::nullopt},
     std::nullopt},
    {"a mail's bytes that leave 64 bits are refused",
     prices(kMax, 0, 0, 0),
     {{kMax}},
     {std::nullopt},
     std::nullopt},
    {"a period's bytes that leave 64 bits are refused",
     prices(1, 0, 0, 0, Rounding::kUp, RoundEach::kPeriod),
     {{kMax}, {1}},
     {0, std::nullopt},
     std::nullopt},
    {"a charge and a minimum at the limit",
     prices(0, kMax - 1, kMax, 0),
     {{1}},
     {kMax - 1},
     {{0, kMax - 1, 1, kMax}}},
};

bool same(const std::optional<PeriodCharge::Total>& a,
          const std::optional<PeriodCharge::Total>& b) {
  // Settles the pairs where a side is missing, so the fields below are read with both totals
  // present. Two refused totals are equal; a refused one and a zero one are not.
  if (!a || !b) return !a && !b;
  return a->bytes_charge == b->bytes_charge && a->messages_charge == b->messages_charge &&
         a->minimum_added == b->minimum_added && a->charge == b->charge;
}

// Spells the sum out for a failure message, such as 5+1+44=50 for a charge of 6 topped up to a
// minimum of 50.
std::string shown(const std::optional<PeriodCharge::Total>& total) {
  if (!total) return "none";
  return std::to_string(total->bytes_charge) + "+" + std::to_string(total->messages_charge) + "+" +
         std::to_string(total->minimum_added) + "=" + std::to_string(total->charge);
}

TEST(Billing, APeriodIsChargedMailByMail) {
  for (const PeriodCase& c : kPeriods) {
    SCOPED_TRACE(c.name);
    // The object carries the allowance and the sums from mail to mail, so a case must start with a
    // fresh one.
    PeriodCharge charge(c.prices);
    std::vector<std::optional<int64_t>> charges;
    // The order matters, as the allowance goes to the first bytes. A refused mail does not end the
    // loop, so the rows also fix what the mails after it return.
    for (const Mail& mail : c.mails)
      charges.push_back(charge.add_mail(mail.bytes, mail.ferr));
    EXPECT_EQ(charges, c.charges);
    // same() gives a bare bool, which would not tell which part differs, so the message adds both
    // sums.
    EXPECT_TRUE(same(charge.total(), c.total))
        << shown(charge.total()) << " where " << shown(c.total) << " is due";
  }
}

// minor is a signed count of the smallest units, and decimals is the number of its digits that
// stand after the point.
struct MoneyCase {
  int64_t minor;
  int decimals;
  std::string text;
};

// Small amounts are padded with zeros up to the point, so 5 becomes 0.05, and with 0 decimals no
// point is written. kMin has no positive counterpart in int64_t, so its digits cannot be had by
// negating the count in that type.
TEST(Billing, MoneyIsShownInTheCurrencysDecimals) {
  const MoneyCase cases[] = {
      {1234, 2, "12.34"},
      {5, 2, "0.05"},
      {0, 2, "0.00"},
      {-5, 2, "-0.05"},
      {7, 0, "7"},
      {123456, 6, "0.123456"},
      {kMax, 2, "92233720368547758.07"},
      {kMin, 2, "-92233720368547758.08"},
  };
  for (const MoneyCase& c : cases)
    EXPECT_EQ(talmail::billing::money_text(c.minor, c.decimals), c.text);
  // The rate is in thousandths of a minor unit, so 2 decimals of money make 5 places: 50 is
  // 0.00050. Trailing zeros are dropped, unlike in money_text, and the point goes too when nothing
  // follows it.
  EXPECT_EQ(talmail::billing::per_kb_text(50, 2), "0.0005");
  EXPECT_EQ(talmail::billing::per_kb_text(5000, 2), "0.05");
  EXPECT_EQ(talmail::billing::per_kb_text(2000, 0), "2");
}

// One month's use against its limits. A limit without a value does not count at all, which is
// different from a limit of 0.
struct QuotaCase {
  std::optional<int64_t> bytes_quota;
  std::optional<int64_t> messages_quota;
  int64_t warn_percent;
  int64_t bytes;
  int64_t messages;
  QuotaState state;
};

// With 1,000 bytes and a warning at 80 percent, 799 is under and 800 is already near. Using
// exactly the quota is still near; over begins one byte later, at 1,001. The last row shows that a
// share just below 100 percent is not rounded up to it.
TEST(Billing, AMonthStandsUnderNearOrOverItsQuota) {
  const QuotaCase cases[] = {
      {std::nullopt, std::nullopt, 80, kMax, kMax, QuotaState::kUnder},
      {1000, std::nullopt, 80, 799, 1000000, QuotaState::kUnder},
      {1000, std::nullopt, 80, 800, 0, QuotaState::kNear},
      {1000, std::nullopt, 80, 1000, 0, QuotaState::kNear},
      {1000, std::nullopt, 80, 1001, 0, QuotaState::kOver},
      {std::nullopt, 10, 50, 0, 5, QuotaState::kNear},
      {std::nullopt, 10, 50, 0, 11, QuotaState::kOver},
      // The worse of the two.
      {1000, 10, 80, 1001, 1, QuotaState::kOver},
      {1000, 10, 80, 1, 9, QuotaState::kNear},
      // A quota of 0: nothing is near it, any mail over it.
      {0, std::nullopt, 80, 0, 0, QuotaState::kUnder},
      {0, std::nullopt, 80, 1, 1, QuotaState::kOver},
      // Near the 64-bit limit, percent without wrapping.
      {kMax, std::nullopt, 100, kMax, 0, QuotaState::kNear},
      {kMax, std::nullopt, 100, kMax - 1, 0, QuotaState::kUnder},
  };
  for (const QuotaCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.messages) + " messages");
    // Filled by position: the bytes limit, the messages limit, then the warning percentage.
    Quota quota{c.bytes_quota, c.messages_quota, c.warn_percent};
    EXPECT_EQ(talmail::billing::quota_state(quota, c.bytes, c.messages), c.state);
  }
  // kMax times 100 does not fit in 64 bits, yet the answer must be 100. A quota of 0 has no
  // percentage, so the result is empty instead of a division by zero.
  EXPECT_EQ(talmail::billing::percent_of(850, 1000), 85);
  EXPECT_EQ(talmail::billing::percent_of(kMax, kMax), 100);
  EXPECT_EQ(talmail::billing::percent_of(1, 0), std::nullopt);
}

// Handed to parse_rates beside the text. A refusal must carry it as its path.
constexpr const char* kFile = "/etc/talmail/rates.toml";

// For texts that must parse. ASSERT_TRUE cannot be used in a function that returns a value, so a
// failure is recorded, default Rates are returned, and the calling test runs on without reading a
// missing value.
Rates parsed(const std::string& text) {
  dos::StatusOr<Rates> rates = talmail::billing::parse_rates(text, kFile);
  EXPECT_TRUE(rates.ok()) << rates.status().text();
  return rates.ok() ? *rates : Rates{};
}

// With 3 decimals a minor unit is 0.001, so "0.010" is held as 10 and "1" as 1000. per_kb keeps
// three more places: "0.000125" is 125 and "2.5" is 2500000. Anna's tables name just per_kb and
// messages; her other terms must equal the board's.
TEST(BillingRates, AUsersTableOverridesOnlyTheKeysItNames) {
  Rates rates = parsed(R"(currency = "USD"
decimals = 3
[prices]
per_kb = "0.000125"
per_message = "0.010"
minimum = "1"
free_bytes = 4096
round = "nearest"
round_each = "period"
[quota]
bytes = 1000000
warn_percent = 90
[users.anna.prices]
per_kb = "2.5"
[users.anna.quota]
messages = 40
)");
  EXPECT_EQ(rates.currency, "USD");
  EXPECT_EQ(rates.decimals, 3);
  const Prices& board = rates.board.prices;
  EXPECT_EQ(board.per_kb, 125);
  EXPECT_EQ(board.per_message, 10);
  EXPECT_EQ(board.minimum, 1000);
  EXPECT_EQ(board.free_bytes, 4096);
  EXPECT_EQ(board.rounding, Rounding::kNearest);
  EXPECT_EQ(board.round_each, RoundEach::kPeriod);
  const talmail::billing::Terms& anna = rates.terms_of("anna");
  EXPECT_EQ(anna.prices.per_kb, 2500000);
  EXPECT_EQ(anna.prices.per_message, 10);
  EXPECT_EQ(anna.prices.round_each, RoundEach::kPeriod);
  // One quota drawn from two tables: bytes and warn_percent come from [quota], messages from the
  // user's own table.
  EXPECT_EQ(anna.quota.bytes, 1000000);
  EXPECT_EQ(anna.quota.messages, 40);
  EXPECT_EQ(anna.quota.warn_percent, 90);
  // Names as the log writes them.
  EXPECT_EQ(&rates.terms_of("Anna"), &rates.board);
  // A user's key must not leak back into the board's terms.
  EXPECT_FALSE(rates.board.quota.messages);
}

// currency is the one key a file must have. any() is false although warn_percent is 80, so a
// warning level alone does not make a quota.
TEST(BillingRates, TheDefaultsChargeNothingAndSetNoQuota) {
  Rates rates = parsed("currency = \"EUR\"\n");
  EXPECT_EQ(rates.decimals, 2);
  EXPECT_EQ(rates.board.prices.per_kb, 0);
  EXPECT_EQ(rates.board.prices.rounding, Rounding::kUp);
  EXPECT_EQ(rates.board.prices.round_each, RoundEach::kMail);
  EXPECT_FALSE(rates.board.quota.any());
  EXPECT_EQ(rates.board.quota.warn_percent, 80);
}

struct RefusalCase {
  std::string text;
  std::string reason;  // the whole reason
};

TEST(BillingRates, WhatCannotBeHeldExactlyIsRefusedByLineAndKey) {
  const std::string head = "currency = \"EUR\"\n";
  const RefusalCase cases[] = {
      {head + "[prices]\nper_message = \"0.001\"\n",
       "line 3: prices.per_message \"0.001\" has 3 decimals, where at most 2 can be kept "
       "exactly"},
      {head + "[prices]\nper_kb = \"0.000001\"\n",
       "line 3: prices.per_kb \"0.000001\" has 6 decimals, where at most 5 can be kept exactly"},
      {head + "[prices]\nper_kb = 0.05\n",
       "line 3: prices.per_kb: a price is written as a decimal string, \"0.05\""},
      {head + "[prices]\nminimum = 1\n",
       "line 3: prices.minimum: a price is written as a decimal string, \"0.05\""},
      {head + "[prices]\nminimum = \"-1.00\"\n", "line 3: prices.minimum \"-1.00\" is below 0"},
      {head + "[prices]\nminimum = \"1,00\"\n",
       "line 3: prices.minimum \"1,00\" is no decimal number such as \"0.05\""},
      {head + "[prices]\nminimum = \"1.\"\n",
       "line 3: prices.minimum \"1.\" is no decimal number such as \"0.05\""},
      {head + "[prices]\nminimum = \".5\"\n",
       "line 3: prices.minimum \".5\" is no decimal number such as \"0.05\""},
      {head + "[prices]\nminimum = \"92233720368547758.08\"\n",
       "line 3: prices.minimum \"92233720368547758.08\" is too large for 64 bits of minor units"},
      {head + "[prices]\nfree_bytes = -1\n", "line 3: prices.free_bytes: is below 0"},
      {head + "[prices]\nfree_bytes = \"1024\"\n",
       "line 3: prices.free_bytes: a whole number is wanted"},
      {head + "[prices]\nround = \"down\"\n", "line 3: prices.round: write \"up\" or \"nearest\""},
      {head + "[prices]\nround_each = \"day\"\n",
       "line 3: prices.round_each: write \"mail\" or \"period\""},
      {head + "[prices]\nper_mb = \"1\"\n",
       "line 3: unknown key prices.per_mb; the keys are per_kb, per_message, minimum, "
       "free_bytes, round, round_each"},
      {head + "[quota]\nwarn_percent = 0\n", "line 3: quota.warn_percent: 1 to 100"},
      {head + "[quota]\nkb = 5\n",
       "line 3: unknown key quota.kb; the keys are bytes, messages, warn_percent"},
      {head + "[users.anna.quota]\nbytes = 1.5\n",
       "line 3: users.anna.quota.bytes: a whole number is wanted"},
      {head + "[users.anna]\nprice = 1\n",
       "line 3: unknown key users.anna.price; the keys are prices, quota"},
      {head + "tax = 1\n",
       "line 2: unknown key tax; the keys are currency, decimals, prices, quota, users"},
      {head + "decimals = 7\n", "line 2: decimals 7: at most 6"},
      {"decimals = 2\n", "no currency key, which names the money"},
      {"currency = \"\"\n", "line 1: currency: one word such as \"EUR\" is wanted"},
      {"currency = \"EUR\"\n[prices\n", "line 2, column 8: "},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.text);
    dos::StatusOr<Rates> rates = talmail::billing::parse_rates(c.text, kFile);
    // Ends the test here if the text was accepted, as the lines below read the status of a
    // refusal.
    ASSERT_FALSE(rates.ok());
    EXPECT_EQ(rates.status().path(), kFile);
    // Compares as many characters as the row gives. This lets the row for the unclosed [prices
    // header stop after the line and column and leave the syntax error's own wording open.
    EXPECT_EQ(rates.status().reason().substr(0, c.reason.size()), c.reason);
  }
}

// The message ends in the system's text for ENOENT, so no /nonexistent directory may exist where
// the test runs.
TEST(BillingRates, AFileThatCannotBeReadIsNamed) {
  dos::StatusOr<Rates> rates = talmail::billing::read_rates("/nonexistent/rates.toml");
  ASSERT_FALSE(rates.ok());
  EXPECT_EQ(rates.status().text(), "reading /nonexistent/rates.toml: No such file or directory");
}

}  // namespace

namespace {

using talmail::billing::Statement;
using talmail::billing::StatementBuilder;
using talmail::report::DateRange;
using talmail::report::Report;

// A log whose block carries 1,000 bytes of anna's that are no longer in it,
// a stray Total line in front of the block, a record without a date, an
// address elsewhere and a FERR record.
const std::string kMixedLog =
    "02-Feb-1996 07:45 Site: oakhub, To: anna, From: karl, Len: 100\r\n"
    "Total:   To: anna, Sum: 5\r\n"
    "no date here Site: oakhub, To: anna, From: karl, Len: 7\r\n"
    "03-Mar-1996 07:45 Site: oakhub, To: anna, From: karl, Len: 200\r\n"
    "03-Mar-1996 07:46 Site: oakhub, To: moor!ida, From: karl, Len: 300\r\n"
    "\r\n"
    "Amount:________03-Mar-1996 07:46\r\n"
    "Total:   To: anna, Sum: 1307\r\n"
    "\r\n"
    "04-Mar-1996 08:00 Site: millnet, To: anna, From: FERR, Len: 0\r\n"
    "05-Apr-1996 08:00 Site: millnet, To: anna, From: emil, Len: 50\r\n";

// opening is anna's running total before the first mail of the range, closing the total after the
// last one.
struct BuildCase {
  std::string name;
  DateRange range;
  std::vector<std::string> senders;  // of anna's mails, in order
  int64_t opening;
  int64_t closing;
};

// Cuts the log into lines without their "\r\n" and keeps blank lines as empty strings. The log
// must end in "\r\n", because the loop steps past the pair it has found.
std::vector<std::string> lines_of(const std::string& log) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    std::size_t end = log.find("\r\n", at);
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(BillingStatement, MailsAndRunningTotalsOfAPeriod) {
  DateRange march;
  march.since = talmail::report::day_from(1996, 3, 1);
  march.until = talmail::report::day_from(1996, 3, 31);
  DateRange from_march;
  from_march.since = march.since;
  // The block's Total for anna is 1307, but her records in it add up to 100 + 7 + 200 = 307, so
  // 1,000 were carried in. The whole log closes at 1000 + 307 + 0 + 50 = 1357. A range leaves the
  // undated 7 out: March opens at 1000 + 100 = 1100 and closes at 1300.
  const BuildCase cases[] = {
      // The whole log: the undated record too; the carried 1,000 opens it.
      {"the whole log", {}, {"karl", "karl", "karl", "FERR", "emil"}, 1000, 1357},
      {"a month", march, {"karl", "FERR"}, 1100, 1300},
      {"from a month on", from_march, {"karl", "FERR", "emil"}, 1100, 1350},
  };
  // Prices stay at their default of 0, as this test looks at mails and running totals.
  Rates rates = parsed("currency = \"EUR\"\n");
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The lines in one part, and in parts of a few lines each, as the
    // scan of a log in parts hands them on.
    for (std::size_t lines_a_part : {std::size_t{100}, std::size_t{1}, std::size_t{4}}) {
      SCOPED_TRACE(std::to_string(lines_a_part) + " lines a part");
      std::vector<std::string> lines = lines_of(kMixedLog);
      StatementBuilder builder(c.range);
      // A part read again from its start: what it took goes, the other
      // parts' lines stay (a file of a chain); with one part, a count in
      // parts given up for one pass.
      std::size_t parts = (lines.size() + lines_a_part - 1) / lines_a_part;
      builder.begin(0, parts);
      // Puts the February record into the last part on purpose. The begin that follows must
      // discard it, or the whole log would list that mail twice.
      builder.take(parts - 1, lines.front());
      builder.begin(parts - 1, parts);
      for (std::size_t k = 0; k < lines.size(); ++k)
        builder.take(k / lines_a_part, lines[k]);
      // The report is counted over the range the builder asks for, not over c.range, before finish
      // joins the two.
      Report counted = testing_support::report_of(kMixedLog, builder.counted_range());
      dos::StatusOr<Statement> made = builder.finish(counted, rates);
      ASSERT_TRUE(made.ok()) << made.status().text();
      // Anna is the one user: moor!ida is an address elsewhere and gets no statement. The check
      // must stop the test, since users[0] is read next.
      ASSERT_EQ(made->users.size(), 1u);
      const talmail::billing::UserStatement& anna = made->users[0];
      std::vector<std::string> senders;
      for (const auto& mail : anna.mails)
        senders.emplace_back(mail.sender);
      EXPECT_EQ(senders, c.senders);
      EXPECT_EQ(anna.opening, c.opening);
      EXPECT_EQ(anna.closing, c.closing);
    }
  }
}

}  // namespace
