#include <charconv>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>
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
// tables of names, in the order of --sort.  3 added hours_by and
// hours_by_arrival.  4 added checked, and the alerts and mismatches of
// the whole log under a filter.
constexpr int kJsonSchema = 4;

// Room for what stands in front of the tables: the log, the filters, the
// alerts.
constexpr std::size_t kHeadBytes = 4096;

// Whether one of the eight bytes of `word` is below 0x20, from 0x80 up, a
// quote or a backslash.  A byte below 0x20 borrows from the next one, which
// may then look like one of them too: the answer is the same.
bool needs_escape(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  auto has_zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  return (((word - 0x20 * kOnes) | word) & kHigh) != 0 || has_zero(word ^ ('"' * kOnes)) != 0 ||
         has_zero(word ^ ('\\' * kOnes)) != 0;
}

// Whether `text` goes into JSON as it stands, between quotes: printable
// ASCII without a quote or backslash, as nearly every name of a log is.
// Eight bytes at a time, the last eight loaded whole; a text shorter than
// that is filled up with letters.
bool plain(std::string_view text) {
  auto word_at = [&text](std::size_t at) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
  };
  if (text.size() < 8) {
    char bytes[8] = {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
    text.copy(bytes, text.size());
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return !needs_escape(word);
  }
  for (std::size_t at = 0; at + 8 < text.size(); at += 8) {
    if (needs_escape(word_at(at))) return false;
  }
  return !needs_escape(word_at(text.size() - 8));
}

// The report written straight into one string, laid out as nlohmann's
// dump(2) lays out a tree of the same members: a report has thousands of
// rows, and a tree of them costs many times the writing.  Text that needs
// escaping, or is no UTF-8 (a log read with --charset none, whose bytes
// come out as U+FFFD rather than as invalid JSON), is escaped by nlohmann
// itself, so that every byte stays as it was.
class JsonWriter {
 public:
  // Without a sink the whole output stays here, for take().
  explicit JsonWriter(const OutputSink* sink = nullptr) : sink_(sink) {}

  std::string take() && {
    out_ += '\n';
    return std::move(out_);
  }
  // Hands the rest to the sink: whether every piece was written.
  bool end() && {
    out_ += '\n';
    pass_on();
    return !failed_;
  }
  // Hands what was written to the sink once it holds a piece's worth, so
  // that a report of many rows is never held whole.  Only between the
  // values of an array: a piece never ends inside a text.
  void pass_on_when_full() {
    if (sink_ && out_.size() >= kPiece) pass_on();
  }

  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  // More than the rows of `table` take, as long as their text needs no
  // escaping: what objects() makes room for, and the names of the members.
  static std::size_t room_for(const Table& table) {
    constexpr std::size_t kMemberMarks = 16;  // quotes, colon, comma, line end, indent
    std::size_t per_row = kMemberMarks;
    for (const std::string& key : table.columns)
      per_row += key.size() + kMemberMarks;
    std::size_t room = per_row * table.row_count();
    for (const Cell& cell : table.cells)
      room += cell_room(cell);
    return room;
  }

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

  // The rows of `table` as the next elements of an array: objects of the
  // members of its columns, one at least, in the order of the cells.  What
  // stands in front of each value (the comma, line end, indent and name) is
  // made once for all rows, and a row of plain text and numbers is written
  // in place, in room made for it at once.
  void objects(const Table& table) {
    const std::vector<std::string>& keys = table.columns;
    if (table.row_count() == 0) return;
    std::vector<std::string> leads;
    std::string opening = (first_ ? "" : ",") + indent(depth_) + "{";
    std::string next_opening = "," + indent(depth_) + "{";
    std::string closing = indent(depth_) + "}";
    std::size_t fixed = next_opening.size() + closing.size();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      std::string lead = (k == 0 ? "" : ",") + indent(depth_ + 1);
      std::swap(out_, lead);
      text(keys[k]);
      out_ += ": ";
      std::swap(out_, lead);
      fixed += lead.size();
      leads.push_back(std::move(lead));
    }
    for (std::size_t r = 0; r < table.row_count(); ++r) {
      std::span<const Cell> row = table.row(r);
      const std::string& open = r == 0 ? opening : next_opening;
      std::size_t most = fixed;
      bool in_place = true;
      for (const Cell& cell : row) {
        most += cell_room(cell);
        in_place = in_place && (cell.kind() != Cell::Kind::kText || plain(cell.text()));
      }
      if (!in_place) {
        out_ += open;
        for (std::size_t k = 0; k < keys.size(); ++k) {
          out_ += leads[k];
          this->cell(row[k]);
        }
        out_ += closing;
        pass_on_when_full();
        continue;
      }
      std::size_t start = out_.size();
      out_.resize(start + most);
      char* put = put_text(out_.data() + start, open);
      for (std::size_t k = 0; k < keys.size(); ++k)
        put = put_cell(put_text(put, leads[k]), row[k]);
      put = put_text(put, closing);
      out_.resize(static_cast<std::size_t>(put - out_.data()));
      pass_on_when_full();
    }
    first_ = false;
  }

  void cell(const Cell& cell) {
    switch (cell.kind()) {
      case Cell::Kind::kText:
        text(cell.text());
        return;
      case Cell::Kind::kNumber:
        number(cell.number());
        return;
      case Cell::Kind::kNull:
        break;
    }
    null();
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  void pass_on() {
    // After a failed write the rest is dropped: the output is broken anyway.
    if (!failed_ && !out_.empty()) failed_ = !(*sink_)(out_);
    out_.clear();
  }

  // A number, a sign and 19 digits at most; "null" is shorter.
  static constexpr std::size_t kMostNumberBytes = 20;

  // What a cell of plain text, a number or nothing takes at most.
  static std::size_t cell_room(const Cell& cell) {
    return cell.kind() == Cell::Kind::kText ? cell.text().size() + 2 : kMostNumberBytes;
  }

  static char* put_text(char* put, std::string_view text) {
    std::memcpy(put, text.data(), text.size());
    return put + text.size();
  }
  // A cell of plain text, a number or nothing, at `put`.
  static char* put_cell(char* put, const Cell& cell) {
    switch (cell.kind()) {
      case Cell::Kind::kText:
        *put++ = '"';
        put = put_text(put, cell.text());
        *put++ = '"';
        return put;
      case Cell::Kind::kNumber:
        return std::to_chars(put, put + kMostNumberBytes, cell.number()).ptr;
      case Cell::Kind::kNull:
        break;
    }
    return put_text(put, "null");
  }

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

  const OutputSink* sink_;
  bool failed_ = false;
  std::string out_;
  int depth_ = 0;
  bool first_ = true;  // nothing written yet in the innermost object or array
};

// The members in the order of the columns.
void write_row(JsonWriter& out, const Table& table, std::span<const Cell> row) {
  out.open('{');
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    out.key(table.columns[i]);
    out.cell(row[i]);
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
    if (alert.month) {
      out.key("month");
      out.text(iso_month(*alert.month));
    }
    out.close('}');
  }
  out.close(']');
}

// What the checks covered: every line of the log, whatever the filter, and
// of the older files read with it ("chain").
void write_checked(JsonWriter& out, const Report& report) {
  out.key("checked");
  out.open('{');
  out.key("over");
  out.text(report.files.size() > 1 ? "chain" : "log");
  out.key("record_lines");
  out.number(report.check.record_lines);
  out.close('}');
}

void write_section(JsonWriter& out, const Table& table) {
  out.key(table.key);
  if (table.section == Section::kOverview) {
    write_row(out, table, table.row(0));
    return;
  }
  out.open('[');
  out.objects(table);
  out.close(']');
}

// The tables of `sections`, made before anything is written.
std::vector<Table> tables_of(const Report& report, const std::vector<Section>& sections,
                             const FieldText& field_text) {
  std::vector<Table> tables;
  for (Section section : sections)
    tables.push_back(table_of(report, section, field_text));
  return tables;
}

void write_report(JsonWriter& out, const Report& report, const std::vector<Table>& tables,
                  const FieldText& field_text) {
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
  out.key("hours_by");
  out.text(report.hours_by == HoursBy::kArrival ? "arrival" : "stamp");
  out.key("hours_by_arrival");
  out.number(report.hours_by_arrival);
  write_checked(out, report);
  write_alerts(out, report, field_text);
  for (const Table& table : tables)
    write_section(out, table);
  out.close('}');
}

}  // namespace

std::string json_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text) {
  std::vector<Table> tables = tables_of(report, sections, field_text);
  // Room for the whole report at once: room that is never written to takes
  // no memory.
  std::size_t room = kHeadBytes;
  for (const Table& table : tables)
    room += JsonWriter::room_for(table);
  JsonWriter out;
  out.reserve(room);
  write_report(out, report, tables, field_text);
  return std::move(out).take();
}

bool write_json_report(const Report& report, const std::vector<Section>& sections,
                       const FieldText& field_text, const OutputSink& sink) {
  std::vector<Table> tables = tables_of(report, sections, field_text);
  JsonWriter out(&sink);
  write_report(out, report, tables, field_text);
  return std::move(out).end();
}

}  // namespace talmail::report
