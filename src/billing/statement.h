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

#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "billing/charge.h"
#include "billing/rates.h"
#include "platform/status.h"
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
  // The sites and senders, each kept once in a block of the part of the
  // log it was met in: a year holds many mails of few.
  std::vector<report::TextBlocks> names;
};

// Collects the mails of a statement from the lines of the log, read in
// parts at once.  The running totals come from one of the report's
// tallies, of the same bytes of the log: what the block carries is its
// checks', over the whole log whatever it shows; the bytes in front of the
// period are the rows of the records it shows, those dated before it.
class StatementBuilder {
 public:
  // The period and the users of `range` (its sites are not asked for).
  explicit StatementBuilder(report::DateRange range) : range_(std::move(range)) {}

  // The range of the tally that finish() is given: the records dated
  // before the period, or the whole log for a period that opens with it.
  report::DateRange counted_range() const;

  // Before the lines of parts [from, to): the first time for every part
  // the lines come in, before any is taken; again when those parts are
  // read once more from their start, and what they took goes.
  void begin(std::size_t from, std::size_t to);

  // The next line of part `part`, without its line end: each part's lines
  // in the order of the file, each part on a thread of its own.  A line
  // dated outside the period is passed over by its date alone.
  void take(std::size_t part, std::string_view line);

  // The statements of the users who received mail in the period, or of
  // the users the range names, charged by `rates`, once every line is
  // taken; it moves the mails out.  `counted` is the report of
  // counted_range() over the same bytes.  The failure names the user whose
  // charge leaves 64 bits.
  dos::StatusOr<Statement> finish(const report::Report& counted, const Rates& rates);

 private:
  using MailsByUser = std::map<std::string, std::vector<StatementMail>, std::less<>>;
  // A mail as a part keeps it, a third of a StatementMail: a year's mails
  // are held while the tally's tables are.  Its site and sender are
  // numbers of the part's names; a FERR record is told by its sender.
  struct KeptMail {
    static constexpr report::Minute kUndated = INT64_MIN;
    report::Minute at = kUndated;
    uint32_t site = 0;
    uint32_t sender = 0;
    int64_t bytes = 0;
  };
  // What one part collects, a cache line apart from the others'.
  struct alignas(64) Part {
    report::StampReader stamps;
    std::map<std::string, std::vector<KeptMail>, std::less<>> users;
    report::TextBlocks names;
    std::vector<std::string_view> numbered;  // the names, by their numbers
    std::unordered_map<std::string_view, uint32_t> known;
    uint32_t number_of(std::string_view name);
    StatementMail mail(const KeptMail& kept) const;
  };

  // The parts' mails, user by user, in the order of the log.
  MailsByUser joined();

  report::DateRange range_;
  bool dated_ = range_.since || range_.until;
  std::vector<Part> parts_;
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
