// What a tally counts of the records a filter does not show, and what it
// makes of them when the report is made: the checks, the month's
// comparison, the names of the filter that the log does not hold.  Apart
// from the counting of the records shown, so that the compiler weighs
// that alone.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/amounts.h"
#include "common/text.h"
#include "platform/ascii_case.h"
#include "report/log_tally.h"

namespace talmail::report {
namespace {

// The names of `held` nearest to `name` by their letters, whatever their
// case: the three nearest within a third of its length (two letters at
// least), nearest first, then A to Z.
std::vector<std::string> nearest_names(std::string_view name,
                                       const std::vector<std::string_view>& held) {
  constexpr std::size_t kShown = 3;
  std::string wanted = dos::lower_case(name);
  std::size_t farthest = std::max<std::size_t>(2, wanted.size() / 3);
  std::vector<std::pair<std::size_t, std::string_view>> near;
  for (std::string_view h : held) {
    std::size_t distance = edit_distance(wanted, dos::lower_case(h));
    if (distance <= farthest) near.emplace_back(distance, h);
  }
  std::sort(near.begin(), near.end());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < near.size() && i < kShown; ++i)
    names.emplace_back(near[i].second);
  return names;
}

}  // namespace

void LogTally::check_record(const Pending& pending, Stamp stamp) {
  const RecordParts& record = pending.record;
  int64_t amount = record.amount;
  note_amount(amount);
  if (stamp.dated) widen(unshown_earliest_, unshown_latest_, stamp.at);
  if (stamp.dated && (!range_.dates() || range_.holds(stamp.day))) {
    if (!unshown_last_ || stamp.at > *unshown_last_) unshown_last_ = stamp.at;
  }
  if (stamp.dated && range_.takes_names(record.user, record.site)) {
    add(unshown_months_[month_of(stamp.day)], amount);
  }
  sites_.at(record.site);  // a site of the log, for a --site that names none
  bool ferr = record.sender == kFerr;
  if (ferr) ++unshown_ferr_;
  if (!record.named) return;
  UserCount& to = addressee(record.user, pending.user_hash, pending.user);
  if (to.kind != UserCount::Kind::kLocal) return;
  meet(to);
  if (!in_block_) to.front_record = true;
  if (ferr) ++to.unshown_ferr;
  Side& side = side_of(to);
  side.bytes = add_amounts(side.bytes, amount);
}

UserCheck LogTally::checked(std::string_view user, const UserCount& count, bool block) {
  UserCheck check{std::string(user), add_amounts(count.ferr, count.unshown_ferr), {}, {}, {}};
  if (block) {
    check.block_total = count.behind.totals;
    check.pending = count.behind.bytes;
    // The records of the files in front in a chain of logs are the block's too.
    check.carried = subtract_amounts(count.behind.totals.value_or(0),
                                     add_amounts(count.front.bytes, count.earlier_bytes));
  } else {
    // Without a block the next rewrite counts every record, and every
    // Total line too.
    check.pending = add_amounts(count.front.bytes, count.front.totals.value_or(0));
  }
  return check;
}

std::optional<MonthCompare> LogTally::month_compare() const {
  std::optional<Minute> last = overview_.last;
  if (unshown_last_ && (!last || *unshown_last_ > *last)) last = unshown_last_;
  std::optional<Day> day = last ? std::optional(day_of(*last)) : range_.until;
  if (!day) day = range_.since;
  if (!day) return std::nullopt;
  MonthCompare compare{month_of(*day), {}, {}};
  auto add_month = [](const std::map<Month, Tally>& months, Month month, Tally& sum) {
    if (auto found = months.find(month); found != months.end()) add(sum, found->second);
  };
  add_month(unshown_months_, compare.month, compare.now);
  add_month(unshown_months_, compare.month - 1, compare.before);
  for (const auto& [d, tally] : days_) {
    Month month = month_of(d);
    if (month == compare.month) add(compare.now, tally);
    if (month == compare.month - 1) add(compare.before, tally);
  }
  return compare;
}

std::vector<UnknownName> LogTally::unknown_names() const {
  std::vector<std::string_view> users;
  std::vector<std::string_view> sites;
  addressees_.each([&users](std::string_view name, const UserCount&) { users.push_back(name); });
  sites_.each([&sites](std::string_view name, const SiteCount&) { sites.push_back(name); });
  std::vector<UnknownName> unknown;
  auto look_up = [&unknown](const std::vector<std::string>& wanted,
                            const std::vector<std::string_view>& held, bool user) {
    for (const std::string& name : wanted) {
      auto same = [&name](std::string_view h) { return DateRange::same_name(name, h); };
      if (std::none_of(held.begin(), held.end(), same))
        unknown.push_back({user, name, nearest_names(name, held)});
    }
  };
  look_up(range_.users, users, true);
  look_up(range_.sites, sites, false);
  return unknown;
}

}  // namespace talmail::report
