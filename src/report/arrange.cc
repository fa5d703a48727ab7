// The report put in order for its readers, and what in it needs attention.
#include <algorithm>
#include <cstdint>

#include "common/amounts.h"
#include "report/report.h"

namespace talmail::report {
namespace {

// What a row is ordered by, whatever its table.
struct SortKey {
  // Borrowed from the row, so a key must not outlive it or a change to its name.
  std::string_view name;
  Tally tally;
  std::optional<Minute> first;
  std::optional<Minute> last;
};

SortKey key_of(const UserRow& row) {
  return {row.user, row.tally, row.first, row.last};
}
// Sites and name rows give no dates, which is why arrange() sorts them with `dated` false.
SortKey key_of(const SiteRow& row) {
  return {row.site, row.all, {}, {}};
}
SortKey key_of(const NameRow& row) {
  return {row.name, row.tally, {}, {}};
}

// Earlier is `before` ahead; rows without the date go last.
int compare_dates(const std::optional<Minute>& a, const std::optional<Minute>& b, bool latest) {
  // Two missing dates are equal too, so below this line at most one is missing.
  if (a == b) return 0;
  if (!a || !b) return a ? -1 : 1;
  // For `latest` the comparison is turned round: with a = 5 and b = 9, a goes first normally and b
  // goes first for `latest`.
  return (*a < *b) != latest ? -1 : 1;
}

int compare_numbers(int64_t a, int64_t b) {
  return a == b ? 0 : (a > b ? -1 : 1);  // largest first
}

// Ties, and an order that sets no number or date here, leave c at 0 and are settled by name,
// ascending.
bool ahead(const SortKey& a, const SortKey& b, Order order, bool dated) {
  int c = 0;
  if (order == Order::kMessages) c = compare_numbers(a.tally.messages, b.tally.messages);
  if (order == Order::kFirst && dated) c = compare_dates(a.first, b.first, false);
  if (order == Order::kLast && dated) c = compare_dates(a.last, b.last, true);
  // Without dates to compare, kFirst and kLast fall back to bytes instead of leaving the rows to
  // their names.
  bool by_bytes =
      order == Order::kBytes || ((order == Order::kFirst || order == Order::kLast) && !dated);
  if (by_bytes) c = compare_numbers(a.tally.bytes, b.tally.bytes);
  return c != 0 ? c < 0 : a.name < b.name;
}

// Names are unique within a table and break every tie, so no two rows are
// equal and any sort gives the one order.  The counting gives the tables of
// names by bytes already, which a check finds in one pass.
template <typename Row>
void sort_rows(std::vector<Row>& rows, Order order, bool dated) {
  auto in_order = [order, dated](const Row& a, const Row& b) {
    return ahead(key_of(a), key_of(b), order, dated);
  };
  if (!std::is_sorted(rows.begin(), rows.end(), in_order))
    std::sort(rows.begin(), rows.end(), in_order);
}

// The months without records between those with them, and each month's
// change against the month before.
void fill_months(std::vector<MonthRow>& months) {
  // front() and back() below need at least one month.
  if (months.empty()) return;
  std::vector<MonthRow> whole;
  // Months must come in ascending order: the span from first to last is the final size. Months 10
  // and 13 reserve 4 places, and the loop adds 11 and 12 between them.
  whole.reserve(static_cast<std::size_t>(months.back().month - months.front().month + 1));
  for (const MonthRow& row : months) {
    while (!whole.empty() && whole.back().month + 1 < row.month)
      whole.push_back({whole.back().month + 1, {}, {}});
    whole.push_back(row);
  }
  // Done after the gaps are filled, so that an empty month counts as 0 bytes: 500, a gap, then 300
  // gives no change, -500 and 300.
  for (std::size_t i = 0; i < whole.size(); ++i)
    whole[i].bytes_change =
        i == 0 ? std::nullopt
               : std::optional(subtract_amounts(whole[i].tally.bytes, whole[i - 1].tally.bytes));
  months = std::move(whole);
}

// Of the users as the checks see them, over the whole log.
template <typename Wanted>
Alert user_alert(const Report& report, Alert::Kind kind, Wanted wanted,
                 std::optional<int64_t> (*bytes)(const UserCheck&)) {
  Alert alert{kind, 0, {}, {}};
  for (const UserCheck& u : report.check.users) {
    if (!wanted(u)) continue;
    ++alert.count;
    alert.rows.push_back(u.user);
    if (bytes) alert.bytes = add_amounts(alert.bytes.value_or(0), bytes(u).value_or(0));
  }
  return alert;
}

// Counted in records, FERR records of non-local recipients too; the rows
// are the local users among them.
Alert ferr_alert(const Report& report) {
  Alert alert = user_alert(
      report, Alert::Kind::kFerr, [](const UserCheck& u) { return u.ferr > 0; }, nullptr);
  alert.count = report.check.ferr;
  return alert;
}

Alert future_alert(const Report& report) {
  // The amount starts at 0, not empty, because the loop reads it with *.
  Alert alert{Alert::Kind::kFuture, 0, 0, {}};
  if (!report.today) return alert;
  for (const DayRow& d : report.days) {
    // Today itself is not in the future.
    if (d.day <= *report.today) continue;
    alert.count += d.tally.messages;
    alert.bytes = add_amounts(*alert.bytes, d.tally.bytes);
    alert.rows.push_back(iso_day(d.day));
  }
  return alert;
}

Alert blank_alert(const Report& report) {
  Alert alert{Alert::Kind::kBlank, 0, 0, {}};
  for (const NameRow& n : report.blank_names) {
    ++alert.count;
    alert.bytes = add_amounts(*alert.bytes, n.tally.bytes);
    alert.rows.emplace_back(n.name);
  }
  return alert;
}

// Users over their quota, or near it: they lead the alerts.
Alert quota_alert(const Report& report, bool over) {
  Alert alert{over ? Alert::Kind::kOverQuota : Alert::Kind::kNearQuota, 0, 0, {}};
  alert.month = report.quota_month;
  for (const QuotaUse& use : report.quotas) {
    if (use.over != over) continue;
    ++alert.count;
    alert.bytes = add_amounts(*alert.bytes, use.used.bytes);
    alert.rows.push_back(use.user);
  }
  return alert;
}

}  // namespace

void arrange(Report& report, Order order) {
  sort_rows(report.users, order, true);
  sort_rows(report.sites, order, false);
  sort_rows(report.senders, order, false);
  sort_rows(report.recipients, order, false);
  fill_months(report.months);
}

std::vector<Alert> alerts_of(const Report& report) {
  const Overview& o = report.overview;
  std::vector<Alert> all = {
      quota_alert(report, true),
      quota_alert(report, false),
      user_alert(
          report, Alert::Kind::kMismatch, [](const UserCheck& u) { return u.flagged(); },
          [](const UserCheck& u) { return u.carried; }),
      ferr_alert(report),
      Alert{Alert::Kind::kUnparsed, o.unparsed_lines, {}, {}},
      blank_alert(report),
      user_alert(
          report, Alert::Kind::kPending,
          [](const UserCheck& u) { return u.pending && *u.pending != 0; },
          [](const UserCheck& u) { return u.pending; }),
      Alert{Alert::Kind::kUndated, o.undated, {}, {}},
      future_alert(report),
  };
  std::vector<Alert> raised;
  // The files of a chain that do not follow on, each pair an alert of its
  // own, first: every other count depends on them.
  for (const ChainBreak& b : report.breaks) {
    Alert::Kind kind = b.kind == ChainBreak::Kind::kGap ? Alert::Kind::kGap : Alert::Kind::kOverlap;
    raised.push_back({kind, b.users, {}, {b.before, b.after}});
  }
  for (Alert& alert : all)
    if (alert.count != 0) raised.push_back(std::move(alert));
  return raised;
}

std::string_view alert_key(Alert::Kind kind) {
  switch (kind) {
    case Alert::Kind::kOverQuota:
      return "over_quota";
    case Alert::Kind::kNearQuota:
      return "near_quota";
    case Alert::Kind::kFerr:
      return "ferr";
    case Alert::Kind::kMismatch:
      return "mismatch";
    case Alert::Kind::kPending:
      return "pending";
    case Alert::Kind::kUndated:
      return "undated";
    case Alert::Kind::kUnparsed:
      return "unparsed";
    case Alert::Kind::kFuture:
      return "future";
    case Alert::Kind::kBlank:
      return "blank";
    case Alert::Kind::kGap:
      return "gap";
    case Alert::Kind::kOverlap:
      return "overlap";
  }
  return "";
}

}  // namespace talmail::report
