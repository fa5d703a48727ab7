/*
 * Turns a computed report into tables of cells and into the sentences printed around them.
 * table_of picks the builder for a section; each builder lists its columns and then appends cells
 * row by row into one flat list, so the order of the cells must follow the order of the columns. A
 * finished table can go through cut_to_top, whose LeftOut result left_out_text puts into words.
 * Cells stay raw numbers or text until cell_text or person_text renders them, the second with
 * separators, units and signs. Names from the log pass through FieldText on their way into cells
 * and sentences, and text made for a table is stored in its `text` member.
 */
#include "report/tables.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "common/amounts.h"

namespace talmail::report {
namespace {

Cell number(int64_t value) {
  return Cell::of_number(value);
}

// An absent value becomes an empty cell, not a 0, so that a reader can tell "nothing known" from
// "nothing counted".
Cell number(const std::optional<int64_t>& value) {
  return value ? number(*value) : Cell{};
}

// Text that the report holds as it is shown.
Cell text(std::string_view value) {
  return Cell::of_text(value);
}

// Text made for the table, which keeps it.
Cell text(Table& table, const std::string& value) {
  // Callers pass temporaries such as the result of iso_day, so the cell is built from what
  // `table.text` hands back and not from the argument.
  return text(table.text.keep(value));
}

// The text keeps the 'T' of the ISO form; person_text later swaps it for a blank in columns of
// Unit::kStamp.
Cell minute(Table& table, const std::optional<Minute>& value) {
  return value ? text(table, iso_minute(*value)) : Cell{};
}

// The next row of `table`, a cell for each column.
template <typename... Cells>
void add_row(Table& table, Cells... cells) {
  // An empty pack would compile and add nothing, so it is refused here. The fold pushes the cells
  // from left to right whatever order the arguments were evaluated in; the caller passes exactly
  // one cell per column, or every later row would shift.
  static_assert(sizeof...(cells) > 0);
  (table.cells.push_back(cells), ...);
}

// The columns of a table: field name, label and unit each.
struct Column {
  const char* name;
  const char* label;
  Unit unit;
};

Table empty_table(Section section, const char* key, const char* title,
                  std::initializer_list<Column> columns) {
  Table table{section, key, title, {}, {}, {}, {}, {}, {}};
  // Names, labels and units are three parallel lists: index i in each describes the same column.
  for (const Column& c : columns) {
    table.columns.emplace_back(c.name);
    table.labels.emplace_back(c.label);
    table.units.push_back(c.unit);
  }
  return table;
}

// Counts over `report.check.users`, the result of the check, and not over `report.users`, the rows
// that users_table shows.
int64_t mismatches(const Report& report) {
  return std::count_if(report.check.users.begin(), report.check.users.end(),
                       [](const UserCheck& u) { return u.flagged(); });
}

// Builds a table of a single row in which each figure is a column of its own. It doesn't use
// empty_table, because here a column and its only cell are added together.
Table overview_table(const Report& report) {
  const Overview& o = report.overview;
  Table table{Section::kOverview, "overview", "Overview", {}, {}, {}, {}, {}, {}};
  // One call adds to all four lists, so a new figure needs just one more line and name, label,
  // unit and cell can't drift apart.
  auto field = [&table](const char* name, const char* label, Unit unit, Cell cell) {
    table.columns.emplace_back(name);
    table.labels.emplace_back(label);
    table.units.push_back(unit);
    table.cells.push_back(cell);
  };
  field("records", "Record lines", Unit::kCount, number(o.records.messages));
  field("ferr", "FERR records", Unit::kCount, number(o.ferr));
  field("bytes", "Bytes", Unit::kBytes, number(o.records.bytes));
  field("local_records", "Local records", Unit::kCount, number(o.local.messages));
  field("local_bytes", "Local bytes", Unit::kBytes, number(o.local.bytes));
  field("non_local_records", "Non-local records", Unit::kCount, number(o.non_local.messages));
  field("non_local_bytes", "Non-local bytes", Unit::kBytes, number(o.non_local.bytes));
  field("first", "First record", Unit::kStamp, minute(table, o.first));
  field("last", "Last record", Unit::kStamp, minute(table, o.last));
  field("undated", "Records without a date", Unit::kCount, number(o.undated));
  field("block_date", "Summary block of", Unit::kStamp, minute(table, o.block_date));
  field("block_users", "Users in the summary block", Unit::kCount, number(o.block_users));
  field("unparsed_lines", "Unparsed lines", Unit::kCount, number(o.unparsed_lines));
  field("mismatches", "Users whose block total does not match", Unit::kCount,
        number(mismatches(report)));
  // Without a comparison the month columns are still added, with empty cells, so the table has the
  // same columns for every report.
  const std::optional<MonthCompare>& compare = report.month_compare;
  Tally now = compare ? compare->now : Tally{};
  Tally before = compare ? compare->before : Tally{};
  // The argument of `when` is computed before `when` decides whether to use it. That is why `now`
  // and `before` fall back to an empty Tally and the month's text to "": none of them may read
  // through an empty `compare`.
  auto when = [&compare](Cell cell) { return compare ? cell : Cell{}; };
  field("this_month", "This month", Unit::kText,
        when(text(table, compare ? iso_month(compare->month) : "")));
  field("this_month_messages", "Messages this month", Unit::kCount, when(number(now.messages)));
  field("this_month_bytes", "Bytes this month", Unit::kBytes, when(number(now.bytes)));
  field("last_month_messages", "Messages last month", Unit::kCount, when(number(before.messages)));
  field("last_month_bytes", "Bytes last month", Unit::kBytes, when(number(before.bytes)));
  field("month_change_bytes", "Bytes against last month", Unit::kChange,
        when(number(subtract_amounts(now.bytes, before.bytes))));
  return table;
}

Table users_table(const Report& report, const FieldText& field_text) {
  Table table = empty_table(Section::kUsers, "users", "Users",
                            {{"user", "User", Unit::kText},
                             {"messages", "Messages", Unit::kCount},
                             {"bytes", "Bytes", Unit::kBytes},
                             {"ferr", "FERR", Unit::kCount},
                             {"first", "First", Unit::kStamp},
                             {"last", "Last", Unit::kStamp},
                             {"block_total", "Block total", Unit::kBytes},
                             {"pending", "Pending", Unit::kBytes},
                             {"carried", "Carried", Unit::kChange}});
  // The cells lie in one flat list, so the room needed is rows times columns: 100 users with 9
  // columns take 900 cells.
  table.cells.reserve(report.users.size() * table.columns.size());
  for (const UserRow& u : report.users) {
    add_row(table, text(field_text.utf8(u.user, table.text)), number(u.tally.messages),
            number(u.tally.bytes), number(u.ferr), minute(table, u.first), minute(table, u.last),
            number(u.block_total), number(u.pending), number(u.carried));
    // One flag per row, pushed in step with add_row, so that flagged[i] belongs to row i. The
    // other builders push none and leave it to table_of to fill them in.
    table.flagged.push_back(u.flagged());
  }
  return table;
}

Table sites_table(const Report& report, const FieldText& field_text) {
  Table table = empty_table(Section::kSites, "sites", "Sites",
                            {{"site", "Site", Unit::kText},
                             {"messages", "Messages", Unit::kCount},
                             {"bytes", "Bytes", Unit::kBytes},
                             {"local_messages", "Local messages", Unit::kCount},
                             {"local_bytes", "Local bytes", Unit::kBytes}});
  table.cells.reserve(report.sites.size() * table.columns.size());
  for (const SiteRow& s : report.sites) {
    add_row(table, text(field_text.utf8(s.site, table.text)), number(s.all.messages),
            number(s.all.bytes), number(s.local.messages), number(s.local.bytes));
  }
  return table;
}

Table days_table(const Report& report) {
  Table table = empty_table(Section::kDays, "days", "Days",
                            {{"day", "Day", Unit::kText},
                             {"messages", "Messages", Unit::kCount},
                             {"bytes", "Bytes", Unit::kBytes}});
  table.cells.reserve(report.days.size() * table.columns.size());
  for (const DayRow& d : report.days) {
    // The day is made into text here, as its unit kText says; person_text shows it unchanged.
    add_row(table, text(table, iso_day(d.day)), number(d.tally.messages), number(d.tally.bytes));
  }
  return table;
}

Table months_table(const Report& report) {
  Table table = empty_table(Section::kMonths, "months", "Months",
                            {{"month", "Month", Unit::kText},
                             {"messages", "Messages", Unit::kCount},
                             {"bytes", "Bytes", Unit::kBytes},
                             {"bytes_change", "Against the month before", Unit::kChange}});
  table.cells.reserve(report.months.size() * table.columns.size());
  for (const MonthRow& m : report.months) {
    add_row(table, text(table, iso_month(m.month)), number(m.tally.messages), number(m.tally.bytes),
            number(m.bytes_change));
  }
  return table;
}

// The singular is for exactly 1; 0 takes the plural as well: "0 records", "1 record", "1,200
// records".
std::string counted(int64_t count, std::string_view one, std::string_view more) {
  return thousands(count) + " " + std::string(count == 1 ? one : more);
}

// By arrival, the title says how many records have an hour of which kind.
std::string hours_title(const Report& report) {
  std::string title = "Hours of the day";
  if (report.hours_by == HoursBy::kStamp) return title;
  // Only the total and the part placed by arrival are at hand, so the part placed by stamp is the
  // difference. With 1,000 messages over all hours and 940 by arrival, the title ends in ", by
  // arrival (940 records), by stamp (60)".
  int64_t placed = 0;
  for (const Tally& t : report.hours)
    placed += t.messages;
  return title + ", by arrival (" + counted(report.hours_by_arrival, "record", "records") +
         "), by stamp (" + thousands(placed - report.hours_by_arrival) + ")";
}

Table hours_table(const Report& report) {
  Table table = empty_table(Section::kHours, "hours", "",
                            {{"hour", "Hour", Unit::kCount},
                             {"messages", "Messages", Unit::kCount},
                             {"bytes", "Bytes", Unit::kBytes}});
  // The title depends on the report and is built as a string, so it replaces the empty one given
  // above.
  table.title = hours_title(report);
  // Every hour gets a row, even one without messages; the index itself is the hour.
  for (std::size_t h = 0; h < report.hours.size(); ++h) {
    const Tally& t = report.hours[h];
    add_row(table, number(static_cast<int64_t>(h)), number(t.messages), number(t.bytes));
  }
  return table;
}

// Serves both senders and recipients, which differ in key, title and first column. The names
// "messages" and "bytes" must stay as they are, since cut_to_top finds the columns by them.
Table names_table(Section section, const char* key, const char* title, const char* column,
                  const char* label, const std::vector<NameRow>& names,
                  const FieldText& field_text) {
  Table table = empty_table(section, key, title,
                            {{column, label, Unit::kText},
                             {"messages", "Messages", Unit::kCount},
                             {"bytes", "Bytes", Unit::kBytes}});
  table.cells.reserve(names.size() * table.columns.size());
  for (const NameRow& n : names) {
    add_row(table, text(field_text.utf8(n.name, table.text)), number(n.tally.messages),
            number(n.tally.bytes));
  }
  return table;
}

// The names an alert concerns, the first few of them.
std::string rows_text(const std::vector<std::string>& rows, const FieldText& field_text) {
  // Nine names or more end in an ellipsis after the eighth; exactly eight are listed without one.
  // An empty list gives an empty string, with no colon, so callers can append the result without a
  // test.
  constexpr std::size_t kShown = 8;
  std::string text;
  for (std::size_t i = 0; i < rows.size() && i < kShown; ++i)
    text += (i == 0 ? ": " : ", ") + field_text.utf8(rows[i]);
  if (rows.size() > kShown) text += ", \u2026";
  return text;
}

// Lists all the names, unlike rows_text, since they state what was selected: "; users a, b".
std::string names_text(const char* what, const std::vector<std::string>& names,
                       const FieldText& field_text) {
  std::string text = std::string("; ") + what + " ";
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : ", ") + field_text.utf8(names[i]);
  return text;
}

}  // namespace

// Without a recoder the bytes are passed on as they are.
std::string FieldText::utf8(std::string_view raw) const {
  return recoder_ ? recoder_->convert(raw) : std::string(raw);
}

// Spares a copy for names that need no conversion: the view returned is then `raw` itself, and
// otherwise text stored in `kept`. It therefore depends on the memory behind both, and a caller
// must not let either go while it uses the view.
std::string_view FieldText::utf8(std::string_view raw, TextBlocks& kept) const {
  return !recoder_ || recoder_->keeps(raw) ? raw : kept.keep(recoder_->convert(raw));
}

Table table_of(const Report& report, Section section, const FieldText& field_text) {
  Table table;
  switch (section) {
    case Section::kOverview:
      table = overview_table(report);
      break;
    case Section::kUsers:
      table = users_table(report, field_text);
      break;
    case Section::kSites:
      table = sites_table(report, field_text);
      break;
    case Section::kDays:
      table = days_table(report);
      break;
    case Section::kMonths:
      table = months_table(report);
      break;
    case Section::kHours:
      table = hours_table(report);
      break;
    case Section::kSenders:
      table = names_table(section, "senders", "Senders", "sender", "Sender", report.senders,
                          field_text);
      break;
    case Section::kRecipients:
      table = names_table(section, "recipients", "Non-local recipients", "recipient", "Recipient",
                          report.recipients, field_text);
      break;
  }
  // Gives every row a flag, whichever builder ran. resize only fills in new entries, so the flags
  // that users_table has set keep their values.
  table.flagged.resize(table.row_count(), false);
  return table;
}

// Compares whole days, not minutes: 1994-03-05 to 1995-03-05 is 365 days and counts, one day less
// does not. A report without a first or last date spans no year.
bool spans_a_year(const Report& report) {
  constexpr Day kYear = 365;
  const Overview& o = report.overview;
  return o.first && o.last && day_of(*o.last) - day_of(*o.first) >= kYear;
}

// The keys are singular, unlike the plural keys of the tables ("user" here, "users" there), and
// must match exactly. The overview has no key here, so asking for it gives none.
std::optional<Section> section_by(std::string_view key) {
  if (key == "user") return Section::kUsers;
  if (key == "site") return Section::kSites;
  if (key == "sender") return Section::kSenders;
  if (key == "recipient") return Section::kRecipients;
  if (key == "day") return Section::kDays;
  if (key == "month") return Section::kMonths;
  if (key == "hour") return Section::kHours;
  return std::nullopt;
}

// `text` is applied to text cells only; numbers come out as bare digits without separators, and
// `missing` is returned as given, so it must already be in its final form.
std::string cell_text(const Cell& cell, std::string (*text)(std::string_view),
                      std::string_view missing) {
  switch (cell.kind()) {
    case Cell::Kind::kText:
      return text(cell.text());
    case Cell::Kind::kNumber:
      return std::to_string(cell.number());
    case Cell::Kind::kNull:
      break;
  }
  return std::string(missing);
}

namespace {

// Whether a section is a table of names, which --top cuts.
bool of_names(Section section) {
  return section == Section::kUsers || section == Section::kSites || section == Section::kSenders ||
         section == Section::kRecipients;
}

}  // namespace

// Keeps the first `top` rows in the order they already have, without sorting. A `top` of 0 or less
// means no limit, and tables of days, months, hours or the overview are never cut.
LeftOut cut_to_top(Table& table, int64_t top) {
  LeftOut left_out;
  if (!of_names(table.section) || top <= 0 || table.row_count() <= static_cast<std::size_t>(top))
    return left_out;
  // Yields an index into a row. The tables that get this far all have a "messages" and a "bytes"
  // column holding numbers, which the sums below rely on.
  auto column = [&table](std::string_view name) {
    return static_cast<std::size_t>(std::find(table.columns.begin(), table.columns.end(), name) -
                                    table.columns.begin());
  };
  std::size_t messages = column("messages");
  std::size_t bytes = column("bytes");
  // The sums must be taken before keep_rows drops the rows. With 25 rows and a `top` of 10, rows
  // 10 to 24 are added up and `left_out.rows` becomes 15.
  for (std::size_t r = static_cast<std::size_t>(top); r < table.row_count(); ++r) {
    ++left_out.rows;
    left_out.tally.messages = add_amounts(left_out.tally.messages, table.row(r)[messages].number());
    left_out.tally.bytes = add_amounts(left_out.tally.bytes, table.row(r)[bytes].number());
  }
  table.keep_rows(static_cast<std::size_t>(top));
  return left_out;
}

std::string left_out_text(const Table& table, const LeftOut& left_out, Sizes sizes) {
  // An empty string tells the caller that nothing was cut. Otherwise the result reads like "15
  // more rows of users left out: 1,200 messages, 1.5 KB".
  if (left_out.rows == 0) return "";
  return counted(left_out.rows, "more row", "more rows") + " of " + table.key +
         " left out: " + counted(left_out.tally.messages, "message", "messages") + ", " +
         size_text(left_out.tally.bytes, sizes);
}

std::string thousands(int64_t value) {
  std::string digits = std::to_string(value);
  // Skips the minus sign, so that -123 doesn't become "-,123".
  std::size_t start = digits[0] == '-' ? 1 : 0;
  // Works from the right, so an insertion never moves the positions still to come: "-1234567"
  // becomes "-1234,567" and then "-1,234,567".
  for (std::size_t at = digits.size(); at > start + 3; at -= 3)
    digits.insert(at - 3, ",");
  return digits;
}

std::string size_text(int64_t bytes, Sizes sizes) {
  constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double size = static_cast<double>(bytes);
  // Sizes below 1024 either way are shown to the byte, so "1,023 B" but "1.0 KB" for 1024.
  // Sizes::kExact does so for every size.
  if (sizes == Sizes::kExact || (size > -1024 && size < 1024)) return thousands(bytes) + " B";
  std::size_t unit = 0;
  size /= 1024;
  // The first division has already reached KB, so `unit` 0 is right for 1536, shown as "1.5 KB".
  // An int64_t is at most 8 EB in size, which the last unit covers; the bound on `unit` keeps the
  // index inside the array in any case.
  while ((size >= 1024 || size <= -1024) && unit + 1 < std::size(kUnits)) {
    size /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", size, kUnits[unit]);
  return text;
}

std::string person_text(const Cell& cell, Unit unit, Sizes sizes, std::string_view missing) {
  if (cell.kind() == Cell::Kind::kNull) return std::string(missing);
  if (cell.kind() == Cell::Kind::kText) {
    // Only stamps may have their 'T' replaced; in other text, such as a user's name, the letter
    // belongs to the value.
    if (unit != Unit::kStamp) return std::string(cell.text());
    std::string stamp(cell.text());
    std::replace(stamp.begin(), stamp.end(), 'T', ' ');
    return stamp;
  }
  switch (unit) {
    case Unit::kBytes:
      return size_text(cell.number(), sizes);
    case Unit::kChange:
      // A gain gets an explicit plus, as in "+2.0 KB"; a loss brings its own minus from size_text,
      // and 0 stays unsigned.
      return (cell.number() > 0 ? "+" : "") + size_text(cell.number(), sizes);
    case Unit::kCount:
    case Unit::kText:
    case Unit::kStamp:
      break;
  }
  return thousands(cell.number());
}

std::string selection_text(const Report& report, const FieldText& field_text) {
  const DateRange& range = report.range;
  if (!range.filters()) return "all records";
  std::string text = "records";
  // One bound is enough to name a span, with words standing in for the open end: "records from
  // 1994-03-01 to the last record".
  if (range.since || range.until) {
    text += " from " + (range.since ? iso_day(*range.since) : std::string("the first record")) +
            " to " + (range.until ? iso_day(*range.until) : std::string("the last record"));
  }
  if (!range.users.empty()) text += names_text("users", range.users, field_text);
  if (!range.sites.empty()) text += names_text("sites", range.sites, field_text);
  return text;
}

std::string check_text(const Report& report) {
  std::string files;
  // One of the files is the log itself, so three files read as "and of the 2 older files". A
  // single file needs no such words.
  if (report.files.size() > 1) {
    files = " and of the " +
            counted(static_cast<int64_t>(report.files.size()) - 1, "older file", "older files") +
            " read with it as one history";
  }
  std::string text = "Checked every line of the log" + files + " (" +
                     counted(report.check.record_lines, "record line", "record lines") + ")";
  // The check covers the whole log even when the report is filtered, and the sentence says so,
  // since its count can then differ from the rows shown.
  return (report.range.filters() ? text + ", not only those shown" : text) + ".";
}

namespace {

// Two files of a chain that do not follow on, the earlier one first.
std::string chain_break_text(const Alert& alert, const FieldText& field_text) {
  // `alert.rows` must hold both file names, earlier first; at() throws std::out_of_range when one
  // is absent.
  std::string before = field_text.utf8(alert.rows.at(0));
  std::string after = field_text.utf8(alert.rows.at(1));
  std::string totals = counted(alert.count, "user", "users") + " whose running total " + after +
                       " opens with is not the one " + before + " closes with";
  // Anything that isn't a gap is worded as an overlap; alert_text calls this for these two kinds
  // only.
  if (alert.kind == Alert::Kind::kGap) {
    return "a gap between " + before + " and " + after + ": records seem missing between them (" +
           totals + ")";
  }
  return before + " and " + after + " overlap: records seem to stand in both (their dates " +
         "overlap, or " + totals + ")";
}

}  // namespace

// The list of names and the month are prepared up front and may be empty, so the cases append them
// without a test. Two users over quota in March 1994 give "2 users over the monthly quota in
// 1994-03: a, b".
std::string alert_text(const Alert& alert, Sizes sizes, const FieldText& field_text) {
  std::string rows = rows_text(alert.rows, field_text);
  std::string month = alert.month ? " in " + iso_month(*alert.month) : "";
  switch (alert.kind) {
    case Alert::Kind::kOverQuota:
      return counted(alert.count, "user", "users") + " over the monthly quota" + month + rows;
    case Alert::Kind::kNearQuota:
      return counted(alert.count, "user", "users") + " near the monthly quota" + month +
             " (at its warning level)" + rows;
    case Alert::Kind::kMismatch:
      return counted(alert.count, "user", "users") +
             " whose summary block total is not what the records in front of it add up to "
             "(carried is not 0)" +
             rows;
    case Alert::Kind::kFerr:
      return counted(alert.count, "FERR record", "FERR records") +
             " (a data file that could not be read)" + rows;
    case Alert::Kind::kUnparsed:
      return counted(alert.count, "unparsed line", "unparsed lines") +
             " (no record, Amount or Total line)";
    case Alert::Kind::kPending:
      // An alert without an amount is worded with 0 bytes instead of failing on the empty
      // optional.
      return size_text(alert.bytes.value_or(0), sizes) + " pending for " +
             counted(alert.count, "user", "users") + ": the next rewrite adds them" + rows;
    case Alert::Kind::kUndated:
      return counted(alert.count, "record", "records") + " without a date";
    case Alert::Kind::kFuture:
      return counted(alert.count, "record", "records") + " dated after today" + rows;
    case Alert::Kind::kBlank:
      return counted(alert.count, "recipient", "recipients") + " with a blank in the name, " +
             size_text(alert.bytes.value_or(0), sizes) +
             " (probably several recipients of one batched job counted as one)" + rows;
    case Alert::Kind::kGap:
    case Alert::Kind::kOverlap:
      return chain_break_text(alert, field_text);
  }
  // Reached only by a kind that no case above names. The switch has no default, which lets
  // compilers that check enum switches point out a new kind left unhandled.
  return "";
}

}  // namespace talmail::report
