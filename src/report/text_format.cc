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
    "up to\n  (records removed or edited, or a log that began with a block).\n";

// Text meets a terminal: control characters in caret notation; the cells
// are UTF-8 already.
std::string shown(std::string_view text) {
  return caret(text, HighBytes::kUtf8);
}

std::string heading(const Report& report, const std::string& title) {
  return painted(title, Paint::kHeading, report.colour) + "\n";
}

std::string attention_text(const Report& report, const FieldText& field_text) {
  std::string text = heading(report, "Attention");
  std::vector<Alert> alerts = alerts_of(report);
  if (alerts.empty()) return text + "  nothing needs attention\n";
  for (const Alert& alert : alerts) {
    Paint paint = alert.problem() ? Paint::kProblem : Paint::kWarning;
    text += "  " +
            painted(shown(alert_text(alert, report.sizes, field_text)), paint, report.colour) +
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

// A flag, when a row has one, stands in a last column of its own.
std::string list_text(const Report& report, Table table) {
  LeftOut left_out = cut_to_top(table, report.top);
  bool any_flag =
      std::find(table.flagged.begin(), table.flagged.end(), true) != table.flagged.end();
  TextTable cells{table.labels, {}, {}};
  for (std::size_t i = 0; i < table.labels.size(); ++i)
    cells.right.push_back(table.units[i] != Unit::kText || i > 0);
  if (any_flag) {
    cells.columns.emplace_back();
    cells.right.push_back(false);
  }
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    std::vector<std::string>& line = cells.rows.emplace_back();
    std::span<const Cell> row = table.row(r);
    for (std::size_t i = 0; i < row.size(); ++i)
      line.push_back(shown(person_text(row[i], table.units[i], report.sizes, "-")));
    if (any_flag) line.emplace_back(table.flagged[r] ? "*" : "");
  }
  std::string text = table_text(painted(table.title, Paint::kHeading, report.colour), cells);
  if (cells.rows.empty()) return text;
  if (left_out.rows > 0) text += "  " + shown(left_out_text(table, left_out, report.sizes)) + "\n";
  if (any_flag) text += kFlagNote;
  return text;
}

}  // namespace

std::string text_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text) {
  bool whole = sections.size() > 1;
  std::string text =
      "Mail log " + shown(report.log) + ": " + shown(selection_text(report, field_text)) + "\n";
  if (whole) text += shown(check_text(report)) + "\n\n" + attention_text(report, field_text);
  for (Section section : sections) {
    text += "\n";
    if (whole && section == Section::kDays && spans_a_year(report)) {
      text += heading(report, "Days") +
              "  left out: the records span a year or more; --by day "
              "gives the whole table\n";
      continue;
    }
    Table table = table_of(report, section, field_text);
    text += section == Section::kOverview ? overview_text(report, table)
                                          : list_text(report, std::move(table));
  }
  return text;
}

}  // namespace talmail::report
