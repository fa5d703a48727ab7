#include <algorithm>
#include <span>

#include "common/paint.h"
#include "common/text.h"
#include "common/text_table.h"
#include "report/formats.h"

namespace talmail::report {
namespace {

constexpr std::string_view kFlagNote =
    "* carried is not 0: the summary block's total is not what the records in front of it add "
    "up to (records removed or edited, or a log that began with a block).";

// The least a name column is cut to, its ellipsis included.
constexpr std::size_t kShortestName = 6;
// A run of months without records is one line from this long on.
constexpr std::size_t kCollapsedMonths = 4;

// Text meets a terminal: control characters in caret notation; the cells
// are UTF-8 already.
std::string shown(std::string_view text) {
  return caret(text, HighBytes::kUtf8);
}

std::string heading(const Report& report, const std::string& title) {
  return painted(title, Paint::kHeading, report.colour) + "\n";
}

// The first `count` characters of UTF-8 `text`.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    bool starts = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (starts && seen++ == count) break;
  }
  return text.substr(0, at);
}

// `text` in at most `room` characters: its end cut off behind an ellipsis.
std::string cut_to(std::string_view text, std::size_t room) {
  if (utf8_width(text) <= room) return std::string(text);
  return std::string(first_chars(text, room == 0 ? 0 : room - 1)) + "\u2026";
}

// A line of prose in lines of at most `width` characters, broken at
// blanks (a word too long for a line at its characters), each line after
// the first indented two more than it; every line ends with a line end.
std::string wrapped(std::string_view line, std::size_t width) {
  std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
  std::string more(indent + 2, ' ');
  std::string text;
  std::string current(line.substr(0, indent));
  bool fresh = true;  // the current line holds its indent alone
  auto flush = [&] {
    text += current + "\n";
    current = more;
    fresh = true;
  };
  for (std::size_t at = indent; at < line.size();) {
    std::size_t end = std::min(line.find(' ', at), line.size());
    std::string_view word = line.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!fresh && utf8_width(current) + 1 + utf8_width(word) > width) flush();
    while (utf8_width(current) + utf8_width(word) + (fresh ? 0 : 1) > width &&
           width > utf8_width(current) + 1) {
      std::string_view piece = first_chars(word, width - utf8_width(current) - (fresh ? 0 : 1));
      current += (fresh ? "" : " ") + std::string(piece);
      word.remove_prefix(piece.size());
      flush();
    }
    current += (fresh ? "" : " ") + std::string(word);
    fresh = false;
  }
  if (!fresh || text.empty()) text += current + "\n";
  return text;
}

std::string attention_text(const Report& report, const FieldText& field_text) {
  std::string text = heading(report, "Attention");
  std::vector<Alert> alerts = alerts_of(report);
  if (alerts.empty()) return text + "  nothing needs attention\n";
  for (const Alert& alert : alerts) {
    Paint paint = alert.problem() ? Paint::kProblem : Paint::kWarning;
    std::string lines =
        wrapped("  " + shown(alert_text(alert, report.sizes, field_text)), report.width);
    text += "  " +
            painted(std::string_view(lines).substr(2, lines.size() - 3), paint, report.colour) +
            "\n";
  }
  return text;
}

// Columns line up by characters, not bytes.
std::string overview_text(const Report& report, const Table& table) {
  std::size_t room = 0;
  for (const std::string& label : table.labels)
    room = std::max(room, utf8_width(label));
  std::string text = heading(report, table.title);
  for (std::size_t i = 0; i < table.labels.size(); ++i) {
    text += "  " + padded(table.labels[i], room, false) + "  " +
            shown(person_text(table.row(0)[i], table.units[i], report.sizes, "-")) + "\n";
  }
  return text;
}

// The columns that a narrow terminal does without, the first to go first:
// those the Attention section says again, then the dates; carried, which
// explains a flag, last.  The names and the counts never go.
std::vector<std::string_view> droppable(Section section) {
  switch (section) {
    case Section::kUsers:
      return {"pending", "block_total", "ferr", "first", "last", "carried"};
    case Section::kSites:
      return {"local_messages", "local_bytes"};
    case Section::kMonths:
      return {"bytes_change"};
    default:
      return {};
  }
}

// The rows of a months table that are shown: of a run of months without
// records, the first and the last, the run between them being one line.
// The row in front of which that line stands is marked.
std::vector<std::size_t> months_shown(const Table& table, std::vector<bool>& run_before) {
  std::vector<std::size_t> shown_rows;
  std::size_t rows = table.row_count();
  run_before.assign(rows, false);
  auto empty = [&table](std::size_t r) { return table.row(r)[1].number() == 0; };
  for (std::size_t r = 0; r < rows;) {
    std::size_t end = r;
    while (end < rows && empty(end))
      ++end;
    if (end - r >= kCollapsedMonths) {
      shown_rows.push_back(r);
      shown_rows.push_back(end - 1);
      run_before[end - 1] = true;
      r = end;
    } else {
      shown_rows.push_back(r++);
    }
  }
  return shown_rows;
}

// A table's rows as a person reads them, and the width of each column.
struct ShownRows {
  std::vector<std::size_t> rows;                // of the table, in order
  std::vector<bool> run_before;                 // of each row of the table
  std::vector<std::vector<std::string>> cells;  // of each row shown
  std::vector<std::size_t> widths;              // of each column, its label's included
  std::vector<bool> kept;                       // of each column
  bool flags = false;                           // a last column of flags
  std::size_t line_width() const {
    std::size_t width = 1 + (flags ? 2 : 0);
    for (std::size_t i = 0; i < widths.size(); ++i)
      if (kept[i]) width += 1 + widths[i];
    return width;
  }
};

ShownRows shown_rows(const Report& report, const Table& table) {
  ShownRows shown_rows;
  shown_rows.flags =
      std::find(table.flagged.begin(), table.flagged.end(), true) != table.flagged.end();
  if (table.section == Section::kMonths) {
    shown_rows.rows = months_shown(table, shown_rows.run_before);
  } else {
    shown_rows.run_before.assign(table.row_count(), false);
    for (std::size_t r = 0; r < table.row_count(); ++r)
      shown_rows.rows.push_back(r);
  }
  std::size_t columns = table.labels.size();
  shown_rows.kept.assign(columns, true);
  for (std::size_t i = 0; i < columns; ++i)
    shown_rows.widths.push_back(utf8_width(table.labels[i]));
  for (std::size_t r : shown_rows.rows) {
    std::vector<std::string>& line = shown_rows.cells.emplace_back();
    std::span<const Cell> row = table.row(r);
    for (std::size_t i = 0; i < columns; ++i) {
      line.push_back(shown(person_text(row[i], table.units[i], report.sizes, "-")));
      shown_rows.widths[i] = std::max(shown_rows.widths[i], utf8_width(line.back()));
    }
  }
  return shown_rows;
}

// Leaves columns out, in the table's order for it, until the rows fit
// `width`, then cuts the names: the labels of the columns left out.
std::vector<std::string> fit_to(ShownRows& rows, const Table& table, std::size_t width) {
  std::vector<std::string> dropped;
  for (std::string_view name : droppable(table.section)) {
    if (rows.line_width() <= width) break;
    std::size_t i = static_cast<std::size_t>(
        std::find(table.columns.begin(), table.columns.end(), name) - table.columns.begin());
    rows.kept[i] = false;
    dropped.push_back(table.labels[i]);
  }
  if (rows.line_width() <= width) return dropped;
  std::size_t others = rows.line_width() - rows.widths[0];
  std::size_t room = width > others ? width - others : 0;
  rows.widths[0] = std::max({room, kShortestName, utf8_width(table.labels[0])});
  for (auto& line : rows.cells)
    line[0] = cut_to(line[0], rows.widths[0]);
  return dropped;
}

// The line of a run of months stands where a row of it is laid out.
constexpr std::string_view kRun = "...";

TextTable text_table(ShownRows& rows, const Table& table) {
  TextTable text{{}, {}, {}};
  for (std::size_t i = 0; i < table.labels.size(); ++i) {
    if (!rows.kept[i]) continue;
    text.columns.push_back(table.labels[i]);
    text.right.push_back(table.units[i] != Unit::kText || i > 0);
  }
  if (rows.flags) {
    text.columns.emplace_back();
    text.right.push_back(false);
  }
  for (std::size_t k = 0; k < rows.rows.size(); ++k) {
    std::size_t r = rows.rows[k];
    if (rows.run_before[r]) text.rows.push_back({std::string(kRun)});
    std::vector<std::string>& line = text.rows.emplace_back();
    for (std::size_t i = 0; i < table.labels.size(); ++i)
      if (rows.kept[i]) line.push_back(std::move(rows.cells[k][i]));
    if (rows.flags) line.emplace_back(table.flagged[r] ? "*" : "");
  }
  for (auto& line : text.rows)
    line.resize(text.columns.size());
  return text;
}

// Each row of a run laid out as the run's line.
std::string with_runs(std::string text, std::size_t first_width, Sizes sizes) {
  std::string row = "\n  " + std::string(kRun) + "\n";
  std::string line = "\n  " + padded(kRun, first_width) + " (every month between, each " +
                     size_text(0, sizes) + ")\n";
  for (std::size_t at = text.find(row); at != std::string::npos;
       at = text.find(row, at + line.size() - 1))
    text.replace(at, row.size(), line);
  return text;
}

// A table laid out to the terminal's width: columns left out, in the
// table's order for it, and names cut, never a row wrapped.  A flag, when
// a row has one, stands in a last column of its own.
std::string list_text(const Report& report, Table table) {
  LeftOut left_out = cut_to_top(table, report.top);
  auto width = static_cast<std::size_t>(report.width);
  ShownRows rows = shown_rows(report, table);
  std::vector<std::string> dropped = fit_to(rows, table, width);
  TextTable cells = text_table(rows, table);
  std::string text =
      with_runs(table_text(painted(table.title, Paint::kHeading, report.colour), cells),
                rows.widths[0], report.sizes);
  if (cells.rows.empty()) return text;
  if (left_out.rows > 0)
    text += wrapped(
        "  " + shown(left_out_text(table, left_out, report.sizes)) + " (--top 0 shows every row)",
        width);
  if (!dropped.empty()) {
    std::string names;
    for (const std::string& name : dropped)
      names += (names.empty() ? "" : ", ") + name;
    text +=
        wrapped("  left out for a width of " + std::to_string(width) + " columns: " + names, width);
  }
  if (rows.flags) text += wrapped(std::string(kFlagNote), width);
  return text;
}

}  // namespace

std::string text_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text) {
  bool whole = sections.size() > 1;
  std::string text =
      wrapped("Mail log " + shown(report.log) + ": " + shown(selection_text(report, field_text)),
              report.width);
  if (whole) {
    text += wrapped(shown(check_text(report)), report.width) + "\n" +
            attention_text(report, field_text);
  }
  for (Section section : sections) {
    text += "\n";
    if (whole && section == Section::kDays && spans_a_year(report)) {
      text += heading(report, "Days") +
              wrapped(
                  "  left out: the records span a year or more; --by day gives the whole "
                  "table",
                  report.width);
      continue;
    }
    Table table = table_of(report, section, field_text);
    text += section == Section::kOverview ? overview_text(report, table)
                                          : list_text(report, std::move(table));
  }
  return text;
}

}  // namespace talmail::report
