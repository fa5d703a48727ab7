// A statement of the mail each local user received in a period: the
// running total the period opens with, every mail of the period and its
// charge, the period's sums and the running total it closes with.
//
// The running totals are the summary block's: what the block carries
// forward for records no longer in the log (the report's "carried"), plus
// the user's records in front of the period, plus the period's.  Records
// without a date stand in no period; a statement of the whole log takes
// them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "billing/charge.h"
#include "billing/rates.h"
#include "report/formats.h"
#include "report/log_tally.h"
#include "report/report.h"
#include "report/stamp.h"
#include "report/tables.h"
#include "report/text_blocks.h"

namespace talmail::billing {

// Its site and sender view the statement's `names`.
struct StatementMail {
  std::optional<report::Minute> at;
  std::string_view site;
  std::string_view sender;
  int64_t bytes = 0;
  bool ferr = false;
  int64_t charge = 0;  // minor units
};

struct UserStatement {
  std::string user;
  int64_t opening = 0;
  std::vector<StatementMail> mails;
  report::Tally period;  // every record of the period, FERR records too, as the report counts
  Prices prices;         // the user's: the board's, and what the rates file sets for the user
  PeriodCharge::Total charge;
  int64_t closing = 0;
};

struct Statement {
  std::string log;    // as the user named it
  std::string board;  // the board's node name; empty when not known
  report::DateRange range;
  std::string currency;
  int decimals = 2;
  // Only with prices per period rounding: said on every page.
  bool rounded_per_period = false;
  std::vector<UserStatement> users;  // by name
  // The sites and senders, each kept once: a year holds many mails of few.
  report::TextBlocks names;
};

// Collects the mails of a statement from the lines of the log, one after
// another.  The running totals come from the report's tallies: one of the
// whole log (what the block carries), one of the records before the period.
class StatementBuilder {
 public:
  // The period and the users of `range` (its sites are not asked for).
  explicit StatementBuilder(report::DateRange range) : range_(std::move(range)) {}

  // The next line of the log, without its line end.  A line dated outside
  // the period is passed over by its date alone.
  void take(std::string_view line);

  // The range of the tally whose users' bytes open the period: the records
  // dated before it; none for a period that opens with the log.
  std::optional<report::DateRange> before_range() const;

  // The statements of the users who received mail in the period, or of
  // the users the range names, charged by `rates`, once every line is
  // taken; it moves the mails out.  `whole` is the report of the whole log
  // without filters, `before` that of before_range() (an empty one without
  // it).  The failure names the user whose charge leaves 64 bits.
  dos::StatusOr<Statement> finish(const report::Report& whole, const report::Report& before,
                                  const Rates& rates);

 private:
  std::string_view kept(std::string_view name);

  report::DateRange range_;
  bool dated_ = range_.since || range_.until;
  report::StampReader stamps_;
  std::map<std::string, std::vector<StatementMail>, std::less<>> users_;
  report::TextBlocks names_;
  std::unordered_set<std::string_view> known_;
};

// The formats, UTF-8, field text of the log through `text`, handed to
// `sink` in pieces as they are made; false when a piece could not be
// written (the sink keeps why), after which nothing more is handed on.
bool write_statement_text(const Statement& statement, const report::FieldText& text,
                          const report::OutputSink& sink);
// One row per mail, RFC 4180 from its first byte: a header of field names.
bool write_statement_csv(const Statement& statement, const report::FieldText& text,
                         const report::OutputSink& sink);
bool write_statement_json(const Statement& statement, const report::FieldText& text,
                          const report::OutputSink& sink);
// One printable page per user, self-contained.
bool write_statement_html(const Statement& statement, const report::FieldText& text,
                          const report::OutputSink& sink);

}  // namespace talmail::billing
