/*
 * Lays out a table in two passes: the first finds the widest cell of each column, header included,
 * the second pads the cells to these widths and joins them into lines.
 */
#include "common/text_table.h"

#include <algorithm>

#include "common/text.h"

namespace talmail {

std::string table_text(const std::string& title, const TextTable& table) {
  std::string text = title + "\n";
  if (table.rows.empty()) return text + "  (none)\n";
  // A row may have fewer cells than `columns` but not more, and `right` needs an entry for each
  // column, because both are indexed by cell position.
  std::vector<std::size_t> width(table.columns.size());
  auto widen = [&width](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i)
      width[i] = std::max(width[i], utf8_width(cells[i]));
  };
  widen(table.columns);
  for (const auto& row : table.rows)
    widen(row);
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out = " ";
    for (std::size_t i = 0; i < cells.size(); ++i)
      out += " " + padded(cells[i], width[i], table.right[i]);
    // Padding leaves blanks behind a short last cell that stands at the left.
    while (!out.empty() && out.back() == ' ')
      out.pop_back();
    return out + "\n";
  };
  text += line(table.columns);
  for (const auto& row : table.rows)
    text += line(row);
  return text;
}

}  // namespace talmail
