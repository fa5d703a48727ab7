#include "billing/statement.h"

#include <algorithm>

#include "common/amounts.h"
#include "maillog/log_line.h"

namespace talmail::billing {
namespace {

constexpr std::string_view kFerr = "FERR";

// What the block carries forward for `user`, in the log's letters: the
// checks', over the whole log.
int64_t carried_of(const report::Report& counted, std::string_view user) {
  for (const report::UserCheck& check : counted.check.users)
    if (check.user == user) return check.carried.value_or(0);
  return 0;
}

// The bytes of the records shown of `user`: those in front of the period.
int64_t bytes_before(const report::Report& counted, std::string_view user) {
  for (const report::UserRow& row : counted.users)
    if (row.user == user) return row.tally.bytes;
  return 0;
}

}  // namespace

uint32_t StatementBuilder::Part::number_of(std::string_view name) {
  auto found = known.find(name);
  if (found != known.end()) return found->second;
  auto number = static_cast<uint32_t>(numbered.size());
  numbered.push_back(names.keep(name));
  known.emplace(numbered.back(), number);
  return number;
}

StatementMail StatementBuilder::Part::mail(const KeptMail& kept) const {
  std::string_view sender = numbered[kept.sender];
  return {kept.at == KeptMail::kUndated ? std::nullopt : std::optional(kept.at),
          numbered[kept.site],
          sender,
          kept.bytes,
          sender == kFerr,
          0};
}

void StatementBuilder::begin(std::size_t from, std::size_t to) {
  // Parts are made only by the first call, before the parts' threads take
  // any line: later calls clear parts that only their own thread takes.
  if (parts_.size() < to) parts_.resize(to);
  for (std::size_t k = from; k < to; ++k)
    parts_[k] = Part{};
}

void StatementBuilder::take(std::size_t part, std::string_view line) {
  Part& in = parts_[part];
  // The date first: most lines of a log lie outside a month.
  report::Stamp stamp = in.stamps.read(line.substr(0, 17));
  if (dated_ && (!stamp.dated || !range_.holds(stamp.day))) return;
  // The reading rules of the rewrite and the report: a stray Total line
  // in front of the block, or one in it, is no mail.
  if (is_amount_line(line) || is_total_line(line) || !is_record_line(line)) return;
  RecordParts record = record_parts(line);
  if (!record.named || !is_local_user(record.user)) return;
  if (!range_.takes_names(record.user, {})) return;
  auto found = in.users.find(record.user);
  if (found == in.users.end()) found = in.users.try_emplace(std::string(record.user)).first;
  found->second.push_back({stamp.dated ? stamp.at : KeptMail::kUndated, in.number_of(record.site),
                           in.number_of(record.sender), record.amount});
}

report::DateRange StatementBuilder::counted_range() const {
  if (!range_.since) return {};
  report::DateRange before;
  before.until = *range_.since - 1;
  before.users = range_.users;
  return before;
}

StatementBuilder::MailsByUser StatementBuilder::joined() {
  MailsByUser users;
  for (std::size_t k = 0; k < parts_.size(); ++k) {
    for (auto& [name, mails] : parts_[k].users) {
      auto [all, first] = users.try_emplace(name);
      // Room for the user's mails of every part at once, each part's freed
      // once it is made whole: no mail is held twice but in the part being
      // made whole.
      if (first) {
        std::size_t count = 0;
        for (std::size_t behind = k; behind < parts_.size(); ++behind) {
          auto found = parts_[behind].users.find(name);
          if (found != parts_[behind].users.end()) count += found->second.size();
        }
        all->second.reserve(count);
      }
      for (const KeptMail& kept : mails)
        all->second.push_back(parts_[k].mail(kept));
      std::vector<KeptMail>().swap(mails);
    }
    parts_[k].users.clear();
    parts_[k].known = {};
    parts_[k].numbered = {};
  }
  return users;
}

dos::StatusOr<Statement> StatementBuilder::finish(const report::Report& counted,
                                                  const Rates& rates) {
  Statement statement;
  statement.log = counted.log;
  statement.range = range_;
  statement.currency = rates.currency;
  statement.decimals = rates.decimals;
  MailsByUser users = joined();
  // The users named get a statement also for a period without their mail,
  // by their names as the log writes them.
  if (!range_.users.empty()) {
    for (const report::UserCheck& check : counted.check.users)
      if (range_.takes_names(check.user, {})) users.try_emplace(check.user);
  }
  for (auto& [name, mails] : users) {
    UserStatement user;
    user.user = name;
    int64_t before = range_.since ? bytes_before(counted, name) : 0;
    user.opening = add_amounts(carried_of(counted, name), before);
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
  for (Part& part : parts_)
    statement.names.push_back(std::move(part.names));
  parts_.clear();
  return statement;
}

}  // namespace talmail::billing
