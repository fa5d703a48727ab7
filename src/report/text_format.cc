#include <algorithm>

#include "common/text.h"
#include "report/formats.h"

namespace talmail::report {
namespace {

constexpr std::string_view kFlagNote =
    "* carried is not 0: the summary block's total is not what the records in front of it add "
    "up to\n  (records removed or edited, or a log that began with a block).\n";

// Text meets a terminal: control characters in caret notation; the cells
// are UTF-8 already.
std::string shown(const Cell& cell) {
  return cell_text(
      cell, [](std::string_view text) { return caret(text, HighBytes::kUtf8); }, "-");
}

// Columns line up by characters, not bytes.
std::string period(const Report& report) {
  const DateRange& range = report.range;
  if (!range.filters()) return "all records";
  std::string from = range.since ? iso_day(*range.since) : "the first record";
  std::string to = range.until ? iso_day(*range.until) : "the last record";
  return "records from " + from + " to " + to;
}

std::string overview_text(const Table& table) {
  std::size_t room = 0;
  for (const std::string& label : table.labels)
    room = std::max(room, utf8_width(label));
  std::string text = table.title + "\n";
  for (std::size_t i = 0; i < table.labels.size(); ++i) {
    text += "  " + padded(table.labels[i], room, false) + "  " + shown(table.rows[0][i]) + "\n";
  }
  return text;
}

std::string list_text(const Table& table) {
  std::string text = table.title + "\n";
  if (table.rows.empty()) return text + "  (none)\n";
  std::vector<std::vector<std::string>> cells;
  std::vector<std::size_t> room;
  for (const std::string& label : table.labels)
    room.push_back(utf8_width(label));
  for (const auto& row : table.rows) {
    cells.emplace_back();
    for (std::size_t i = 0; i < row.size(); ++i) {
      cells.back().push_back(shown(row[i]));
      room[i] = std::max(room[i], utf8_width(cells.back().back()));
    }
  }
  auto line = [&](const std::vector<std::string>& values, const std::vector<Cell>* row,
                  bool flagged) {
    std::string out = " ";
    for (std::size_t i = 0; i < values.size(); ++i) {
      bool right = row ? (*row)[i].kind != Cell::Kind::kText : i > 0;
      out += " " + padded(values[i], room[i], right);
    }
    if (flagged) out += " *";
    while (!out.empty() && out.back() == ' ')
      out.pop_back();
    return out + "\n";
  };
  text += line(table.labels, nullptr, false);
  bool any_flag = false;
  for (std::size_t r = 0; r < cells.size(); ++r) {
    text += line(cells[r], &table.rows[r], table.flagged[r]);
    any_flag = any_flag || table.flagged[r];
  }
  if (any_flag) text += kFlagNote;
  return text;
}

}  // namespace

std::string text_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text) {
  std::string text =
      "Mail log " + caret(report.log, HighBytes::kUtf8) + ": " + period(report) + "\n";
  for (Section section : sections) {
    Table table = table_of(report, section, field_text);
    text += "\n" + (section == Section::kOverview ? overview_text(table) : list_text(table));
  }
  return text;
}

}  // namespace talmail::report
