#include "billing/statement.h"

#include <algorithm>
#include <cerrno>

#include "common/amounts.h"
#include "maillog/log_line.h"

namespace talmail::billing {
namespace {

constexpr std::string_view kFerr = "FERR";

std::optional<int64_t> carried_of(const report::Report& whole, std::string_view user) {
  for (const report::UserRow& row : whole.users)
    if (row.user == user) return row.carried.value_or(0);
  return std::nullopt;
}

}  // namespace

void StatementBuilder::take(std::string_view line) {
  // The reading rules of the rewrite and the report: a stray Total line
  // in front of the block, or one in it, is no mail.
  if (is_amount_line(line) || is_total_line(line) || !is_record_line(line)) return;
  RecordParts record = record_parts(line);
  if (!record.named || !is_local_user(record.user)) return;
  if (!range_.users.empty() &&
      std::find(range_.users.begin(), range_.users.end(), record.user) == range_.users.end()) {
    return;
  }
  report::Stamp stamp = stamps_.read(record.stamp);
  std::optional<report::Day> day = stamp.dated ? std::optional(stamp.day) : std::nullopt;
  auto found = users_.find(record.user);
  if (found == users_.end()) found = users_.emplace(std::string(record.user), UserMails{}).first;
  UserMails& user = found->second;
  if (range_.takes(day, record.user, record.site)) {
    user.mails.push_back({stamp.dated ? std::optional(stamp.at) : std::nullopt,
                          std::string(record.site), std::string(record.sender), record.amount,
                          record.sender == kFerr, 0});
  } else if (day && range_.since && *day < *range_.since) {
    user.before = add_amounts(user.before, record.amount);
  }
}

dos::StatusOr<Statement> StatementBuilder::finish(const report::Report& whole,
                                                  const Rates& rates) const {
  Statement statement;
  statement.log = whole.log;
  statement.range = range_;
  statement.currency = rates.currency;
  statement.decimals = rates.decimals;
  for (const auto& [name, mails] : users_) {
    if (mails.mails.empty() && range_.users.empty()) continue;
    UserStatement user;
    user.user = name;
    user.opening = add_amounts(carried_of(whole, name).value_or(0), mails.before);
    const Prices& prices = rates.terms_of(name).prices;
    statement.rounded_per_period |= prices.round_each == RoundEach::kPeriod;
    PeriodCharge charge(prices);
    for (StatementMail mail : mails.mails) {
      std::optional<int64_t> charged = charge.add_mail(mail.bytes, mail.ferr);
      if (!charged) break;
      mail.charge = *charged;
      ++user.period.messages;
      user.period.bytes = add_amounts(user.period.bytes, mail.bytes);
      user.mails.push_back(std::move(mail));
    }
    std::optional<PeriodCharge::Total> total = charge.total();
    if (!total) {
      return dos::Status::with_reason(
          EOVERFLOW, "the charge of " + name + " is too large for 64 bits of minor units",
          "charging by", rates.file);
    }
    user.charge = *total;
    user.closing = add_amounts(user.opening, user.period.bytes);
    statement.users.push_back(std::move(user));
  }
  return statement;
}

}  // namespace talmail::billing
