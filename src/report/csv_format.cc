#include "report/formats.h"

#include <span>

#include "common/csv.h"

namespace talmail::report {
namespace {

// The numbers of a row are ours, no formula even when negative.
std::string csv_row(std::span<const Cell> row) {
  std::vector<std::string> fields;
  std::vector<bool> numbers;
  for (const Cell& cell : row) {
    fields.push_back(cell_text(
        cell, [](std::string_view text) { return std::string(text); }, ""));
    numbers.push_back(cell.kind() == Cell::Kind::kNumber);
  }
  return csv_record(fields, numbers);
}

}  // namespace

std::string csv_report(const Report& report, Section section, const FieldText& field_text) {
  Table table = table_of(report, section, field_text);
  // The header row first, as a spreadsheet takes it: what a filter cut the
  // table to goes to standard error and into the JSON, never in here.
  std::string csv = csv_record(table.columns);
  for (std::size_t r = 0; r < table.row_count(); ++r)
    csv += csv_row(table.row(r));
  return csv;
}

}  // namespace talmail::report
