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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "billing/charge.h"
#include "billing/rates.h"
#include "report/log_tally.h"
#include "report/report.h"
#include "report/stamp.h"
#include "report/tables.h"

namespace talmail::billing {

struct StatementMail {
  std::optional<report::Minute> at;
  std::string site;
  std::string sender;
  int64_t bytes = 0;
  bool ferr = false;
  int64_t charge = 0;  // minor units
};

struct UserStatement {
  std::string user;
  int64_t opening = 0;
  std::vector<StatementMail> mails;
  report::Tally period;  // every record of the period, FERR records too, as the report counts
  PeriodCharge::Total charge;
  int64_t closing = 0;
};

struct Statement {
  std::string log;     // as the user named it
  std::string board;   // the board's node name; empty when not known
  std::string period;  // as the user named it ("1996-03"); empty for the whole log
  report::DateRange range;
  std::string currency;
  int decimals = 2;
  // Only with prices per period rounding: said on every page.
  bool rounded_per_period = false;
  std::vector<UserStatement> users;  // by name
};

// Collects the mails of a statement from the lines of the log, one after
// another, beside a tally of the whole log without filters, which gives
// the running totals.
class StatementBuilder {
 public:
  // The period and the users of `range` (its sites are not asked for).
  explicit StatementBuilder(report::DateRange range) : range_(std::move(range)) {}

  // The next line of the log, without its line end.
  void take(std::string_view line);

  // The statements of the users who received mail in the period, or of
  // the users the range names, charged by `rates`; `whole` is the report
  // of the whole log, unfiltered.  The failure names the user whose charge
  // leaves 64 bits.
  dos::StatusOr<Statement> finish(const report::Report& whole, const Rates& rates) const;

 private:
  struct UserMails {
    int64_t before = 0;  // bytes of the records dated in front of the period
    std::vector<StatementMail> mails;
  };

  report::DateRange range_;
  report::StampReader stamps_;
  std::map<std::string, UserMails, std::less<>> users_;
};

// The formats, UTF-8: field text of the log through `text`.
std::string statement_text(const Statement& statement, const report::FieldText& text);
// One row per mail, RFC 4180 from its first byte: a header of field names.
std::string statement_csv(const Statement& statement, const report::FieldText& text);
std::string statement_json(const Statement& statement, const report::FieldText& text);
// One printable page per user, self-contained.
std::string statement_html(const Statement& statement, const report::FieldText& text);

}  // namespace talmail::billing
