#include "report/formats.h"

#include "common/csv.h"

namespace talmail::report {
namespace {

std::string csv_cell(const Cell& cell) {
  return cell_text(cell, csv_field, "");
}

template <typename Items, typename Show>
std::string csv_line(const Items& items, Show show) {
  std::string line;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) line += ',';
    line += show(items[i]);
  }
  return line + "\r\n";
}

}  // namespace

std::string csv_report(const Report& report, Section section, const FieldText& field_text) {
  Table table = table_of(report, section, field_text);
  // A cut report says so in front of its header row: it is no whole table.
  std::string csv;
  if (report.range.filters()) csv = "# " + selection_text(report, field_text) + "\r\n";
  csv += csv_line(table.columns, csv_field);
  for (const auto& row : table.rows)
    csv += csv_line(row, csv_cell);
  return csv;
}

}  // namespace talmail::report
