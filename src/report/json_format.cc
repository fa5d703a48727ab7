#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/formats.h"

namespace talmail::report {
namespace {

// The version of the JSON's shape, raised whenever fields are added (a
// field never changes its name or meaning).  2 added the schema itself,
// the filters of names, today, the alerts, the overview's months, the hours,
// the months between and each month's change, and gives every row of the
// tables of names, in the order of --sort.
constexpr int kJsonSchema = 2;

// Whether `text` goes into JSON as it stands, between quotes: printable
// ASCII without a quote or backslash, as nearly every name of a log is.
bool plain(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// The report written straight into one string, laid out as nlohmann's
// dump(2) lays out a tree of the same members: a report has thousands of
// rows, and a tree of them costs many times the writing.  Text that needs
// escaping, or is no UTF-8 (a log read with --charset none, whose bytes
// come out as U+FFFD rather than as invalid JSON), is escaped by nlohmann
// itself, so that every byte stays as it was.
class JsonWriter {
 public:
  std::string take() && {
    out_ += '\n';
    return std::move(out_);
  }

  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    --depth_;
    if (!first_) new_line();
    out_ += bracket;
    first_ = false;
  }
  // The next member of an object, its value to follow.
  void key(std::string_view name) {
    next();
    text(name);
    out_ += ": ";
  }
  // The next element of an array, its value to follow.
  void item() { next(); }

  void text(std::string_view value) {
    if (!plain(value)) {
      out_ += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    }
    out_ += '"';
    out_ += value;
    out_ += '"';
  }
  void number(int64_t value) {
    char digits[24];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }
  void null() { out_ += "null"; }

  // The next element of an array: an object of the members `keys`, their
  // values written by `value(k)` in turn.  For the rows of a table, many
  // objects of the same members: what stands in front of each value (the
  // comma, line end, indent and name) is made once for all of them.
  // `keys` holds one at least.
  template <typename Value>
  void objects(const std::vector<std::string>& keys, std::size_t count, Value&& value) {
    if (count == 0) return;
    std::vector<std::string> leads;
    std::string opening = (first_ ? "" : ",") + indent(depth_) + "{";
    std::string next_opening = "," + indent(depth_) + "{";
    std::string closing = indent(depth_) + "}";
    for (std::size_t k = 0; k < keys.size(); ++k) {
      std::string lead = (k == 0 ? "" : ",") + indent(depth_ + 1);
      std::swap(out_, lead);
      text(keys[k]);
      out_ += ": ";
      std::swap(out_, lead);
      leads.push_back(std::move(lead));
    }
    for (std::size_t row = 0; row < count; ++row) {
      out_ += row == 0 ? opening : next_opening;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        out_ += leads[k];
        value(row, k);
      }
      out_ += closing;
    }
    first_ = false;
  }

 private:
  static std::string indent(int depth) {
    return "\n" + std::string(2 * static_cast<std::size_t>(depth), ' ');
  }

  void next() {
    if (!first_) out_ += ',';
    new_line();
    first_ = false;
  }
  void new_line() {
    out_ += '\n';
    out_.append(2 * static_cast<std::size_t>(depth_), ' ');
  }

  std::string out_;
  int depth_ = 0;
  bool first_ = true;  // nothing written yet in the innermost object or array
};

void write_cell(JsonWriter& out, const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kText:
      out.text(cell.text);
      return;
    case Cell::Kind::kNumber:
      out.number(cell.number);
      return;
    case Cell::Kind::kNull:
      break;
  }
  out.null();
}

// The members in the order of the columns.
void write_row(JsonWriter& out, const Table& table, const std::vector<Cell>& row) {
  out.open('{');
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    out.key(table.columns[i]);
    write_cell(out, row[i]);
  }
  out.close('}');
}

void write_day(JsonWriter& out, std::string_view key, const std::optional<Day>& day) {
  out.key(key);
  if (day) {
    out.text(iso_day(*day));
  } else {
    out.null();
  }
}

void write_names(JsonWriter& out, std::string_view key, const std::vector<std::string>& names,
                 const FieldText& field_text) {
  out.key(key);
  out.open('[');
  for (const std::string& name : names) {
    out.item();
    out.text(field_text.utf8(name));
  }
  out.close(']');
}

void write_alerts(JsonWriter& out, const Report& report, const FieldText& field_text) {
  out.key("alerts");
  out.open('[');
  for (const Alert& alert : alerts_of(report)) {
    out.item();
    out.open('{');
    out.key("kind");
    out.text(alert_key(alert.kind));
    out.key("count");
    out.number(alert.count);
    out.key("bytes");
    if (alert.bytes) {
      out.number(*alert.bytes);
    } else {
      out.null();
    }
    write_names(out, "rows", alert.rows, field_text);
    out.close('}');
  }
  out.close(']');
}

void write_section(JsonWriter& out, const Table& table) {
  out.key(table.key);
  if (table.section == Section::kOverview) {
    write_row(out, table, table.rows.front());
    return;
  }
  out.open('[');
  out.objects(table.columns, table.rows.size(),
              [&](std::size_t row, std::size_t k) { write_cell(out, table.rows[row][k]); });
  out.close(']');
}

}  // namespace

// About what a row of a table takes, to make room for the whole at once.
constexpr std::size_t kRowBytes = 100;

std::string json_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text) {
  JsonWriter out;
  out.reserve(kRowBytes * (report.users.size() + report.sites.size() + report.days.size() +
                           report.senders.size() + report.recipients.size()));
  out.open('{');
  out.key("schema");
  out.number(kJsonSchema);
  out.key("log");
  out.text(report.log);
  write_day(out, "since", report.range.since);
  write_day(out, "until", report.range.until);
  write_names(out, "only_users", report.range.users, field_text);
  write_names(out, "only_sites", report.range.sites, field_text);
  write_day(out, "today", report.today);
  write_alerts(out, report, field_text);
  for (Section section : sections)
    write_section(out, table_of(report, section, field_text));
  out.close('}');
  return std::move(out).take();
}

}  // namespace talmail::report
