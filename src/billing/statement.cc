#include "billing/statement.h"

#include <algorithm>

#include "common/amounts.h"
#include "maillog/log_line.h"

namespace talmail::billing {
namespace {

constexpr std::string_view kFerr = "FERR";

// The bytes of a local user's row in `report`, in the log's letters; 0
// without one.
int64_t bytes_of(const report::Report& report, std::string_view user, bool carried) {
  for (const report::UserRow& row : report.users)
    if (row.user == user) return carried ? row.carried.value_or(0) : row.tally.bytes;
  return 0;
}

}  // namespace

std::string_view StatementBuilder::kept(std::string_view name) {
  auto found = known_.find(name);
  if (found != known_.end()) return *found;
  return *known_.insert(names_.keep(name)).first;
}

void StatementBuilder::take(std::string_view line) {
  // The date first: most lines of a log lie outside a month.
  report::Stamp stamp = stamps_.read(line.substr(0, 17));
  if (dated_ && (!stamp.dated || !range_.holds(stamp.day))) return;
  // The reading rules of the rewrite and the report: a stray Total line
  // in front of the block, or one in it, is no mail.
  if (is_amount_line(line) || is_total_line(line) || !is_record_line(line)) return;
  RecordParts record = record_parts(line);
  if (!record.named || !is_local_user(record.user)) return;
  if (!range_.takes_names(record.user, {})) return;
  auto found = users_.find(record.user);
  if (found == users_.end()) found = users_.try_emplace(std::string(record.user)).first;
  found->second.push_back({stamp.dated ? std::optional(stamp.at) : std::nullopt, kept(record.site),
                           kept(record.sender), record.amount, record.sender == kFerr, 0});
}

std::optional<report::DateRange> StatementBuilder::before_range() const {
  if (!range_.since) return std::nullopt;
  report::DateRange before;
  before.until = *range_.since - 1;
  before.users = range_.users;
  return before;
}

dos::StatusOr<Statement> StatementBuilder::finish(const report::Report& whole,
                                                  const report::Report& before,
                                                  const Rates& rates) {
  Statement statement;
  statement.log = whole.log;
  statement.range = range_;
  statement.currency = rates.currency;
  statement.decimals = rates.decimals;
  // The users named get a statement also for a period without their mail,
  // by their names as the log writes them.
  if (!range_.users.empty()) {
    for (const report::UserRow& row : whole.users)
      if (range_.takes_names(row.user, {})) users_.try_emplace(row.user);
  }
  for (auto& [name, mails] : users_) {
    UserStatement user;
    user.user = name;
    user.opening = add_amounts(bytes_of(whole, name, true), bytes_of(before, name, false));
    const Prices& prices = user.prices = rates.terms_of(name).prices;
    statement.rounded_per_period |= prices.round_each == RoundEach::kPeriod;
    PeriodCharge charge(prices);
    for (StatementMail& mail : mails) {
      std::optional<int64_t> charged = charge.add_mail(mail.bytes, mail.ferr);
      if (!charged) break;
      mail.charge = *charged;
      ++user.period.messages;
      user.period.bytes = add_amounts(user.period.bytes, mail.bytes);
    }
    std::optional<PeriodCharge::Total> total = charge.total();
    if (!total) {
      return dos::Status::with_reason(
          EOVERFLOW, "the charge of " + name + " is too large for 64 bits of minor units",
          "charging by", rates.file);
    }
    user.mails = std::move(mails);
    user.charge = *total;
    user.closing = add_amounts(user.opening, user.period.bytes);
    statement.users.push_back(std::move(user));
  }
  statement.names = std::move(names_);
  known_.clear();
  users_.clear();
  return statement;
}

}  // namespace talmail::billing
