/*
 * Builds one CSV record: csv_record joins the fields with commas, and those not marked as numbers
 * pass through the formula guard of csv_field before quoted_where_needed quotes them.
 */
#include "common/csv.h"

#include <string_view>

namespace talmail {
namespace {

std::string quoted_where_needed(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Some spreadsheets drop a leading tab or carriage return and take what
// follows for a formula.
bool starts_formula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string csv_field(std::string_view text) {
  // The apostrophe goes on before the quoting so that it ends up inside the quotes: =A1,B1 becomes
  // "'=A1,B1".
  if (starts_formula(text)) return quoted_where_needed("'" + std::string(text));
  return quoted_where_needed(text);
}

}  // namespace

std::string csv_record(const std::vector<std::string>& fields, const std::vector<bool>& numbers) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) record += ',';
    // `numbers` may be shorter than `fields`; fields past its end count as text and get the guard.
    bool number = i < numbers.size() && numbers[i];
    record += number ? quoted_where_needed(fields[i]) : csv_field(fields[i]);
  }
  return record + "\r\n";
}

}  // namespace talmail
