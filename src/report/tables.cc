#include "report/tables.h"

#include <utility>

namespace talmail::report {
namespace {

Cell number(int64_t value) {
  return {Cell::Kind::kNumber, {}, value};
}

Cell number(const std::optional<int64_t>& value) {
  return value ? number(*value) : Cell{};
}

Cell text(std::string value) {
  return {Cell::Kind::kText, std::move(value), 0};
}

Cell minute(const std::optional<Minute>& value) {
  return value ? text(iso_minute(*value)) : Cell{};
}

Table overview_table(const Report& report) {
  const Overview& o = report.overview;
  Table table{Section::kOverview, "overview", "Overview", {}, {}, {{}}, {}};
  auto field = [&table](const char* name, const char* label, Cell cell) {
    table.columns.emplace_back(name);
    table.labels.emplace_back(label);
    table.rows[0].push_back(std::move(cell));
  };
  field("records", "Record lines", number(o.records.messages));
  field("ferr", "FERR records", number(o.ferr));
  field("bytes", "Bytes", number(o.records.bytes));
  field("local_records", "Local records", number(o.local.messages));
  field("local_bytes", "Local bytes", number(o.local.bytes));
  field("non_local_records", "Non-local records", number(o.non_local.messages));
  field("non_local_bytes", "Non-local bytes", number(o.non_local.bytes));
  field("first", "First record", minute(o.first));
  field("last", "Last record", minute(o.last));
  field("undated", "Records without a date", number(o.undated));
  field("block_date", "Summary block of", minute(o.block_date));
  field("block_users", "Users in the summary block", number(o.block_users));
  field("unparsed_lines", "Unparsed lines", number(o.unparsed_lines));
  return table;
}

Table users_table(const Report& report, const FieldText& field_text) {
  Table table{
      Section::kUsers,
      "users",
      "Users",
      {"user", "messages", "bytes", "ferr", "first", "last", "block_total", "pending", "carried"},
      {},
      {},
      {}};
  for (const UserRow& u : report.users) {
    table.rows.push_back({text(field_text.utf8(u.user)), number(u.tally.messages),
                          number(u.tally.bytes), number(u.ferr), minute(u.first), minute(u.last),
                          number(u.block_total), number(u.pending), number(u.carried)});
    table.flagged.push_back(u.flagged());
  }
  return table;
}

Table sites_table(const Report& report, const FieldText& field_text) {
  Table table{Section::kSites,
              "sites",
              "Sites",
              {"site", "messages", "bytes", "local_messages", "local_bytes"},
              {},
              {},
              {}};
  for (const SiteRow& s : report.sites) {
    table.rows.push_back({text(field_text.utf8(s.site)), number(s.all.messages),
                          number(s.all.bytes), number(s.local.messages), number(s.local.bytes)});
  }
  return table;
}

Table days_table(const Report& report) {
  Table table{Section::kDays, "days", "Days", {"day", "messages", "bytes"}, {}, {}, {}};
  for (const DayRow& d : report.days) {
    table.rows.push_back({text(iso_day(d.day)), number(d.tally.messages), number(d.tally.bytes)});
  }
  return table;
}

Table months_table(const Report& report) {
  Table table{Section::kMonths, "months", "Months", {"month", "messages", "bytes"}, {}, {}, {}};
  for (const MonthRow& m : report.months) {
    table.rows.push_back(
        {text(iso_month(m.month)), number(m.tally.messages), number(m.tally.bytes)});
  }
  return table;
}

Table names_table(Section section, const char* key, const char* title, const char* column,
                  const std::vector<NameRow>& names, const FieldText& field_text) {
  Table table{section, key, title, {column, "messages", "bytes"}, {}, {}, {}};
  for (const NameRow& n : names) {
    table.rows.push_back(
        {text(field_text.utf8(n.name)), number(n.tally.messages), number(n.tally.bytes)});
  }
  return table;
}

}  // namespace

std::string FieldText::utf8(std::string_view raw) const {
  return recoder_ ? recoder_->convert(raw) : std::string(raw);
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
    case Section::kSenders:
      table = names_table(section, "senders", "Senders", "sender", report.senders, field_text);
      break;
    case Section::kRecipients:
      table = names_table(section, "recipients", "Non-local recipients", "recipient",
                          report.recipients, field_text);
      break;
  }
  table.flagged.resize(table.rows.size(), false);
  if (table.labels.empty()) table.labels = table.columns;
  return table;
}

std::optional<Section> section_by(std::string_view key) {
  if (key == "user") return Section::kUsers;
  if (key == "site") return Section::kSites;
  if (key == "sender") return Section::kSenders;
  if (key == "recipient") return Section::kRecipients;
  if (key == "day") return Section::kDays;
  if (key == "month") return Section::kMonths;
  return std::nullopt;
}

std::string cell_text(const Cell& cell, std::string (*text)(std::string_view),
                      std::string_view missing) {
  switch (cell.kind) {
    case Cell::Kind::kText:
      return text(cell.text);
    case Cell::Kind::kNumber:
      return std::to_string(cell.number);
    case Cell::Kind::kNull:
      break;
  }
  return std::string(missing);
}

}  // namespace talmail::report
