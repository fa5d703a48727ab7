// Tables of text cells for a terminal or a text file: columns lined up by
// characters, not bytes (the cells are UTF-8).
#pragma once

#include <string>
#include <vector>

namespace talmail {

struct TextTable {
  std::vector<std::string> columns;
  std::vector<bool> right;  // the columns whose cells stand at the right
  std::vector<std::vector<std::string>> rows;
};

// `title` on a line of its own, then the header row and the rows, each
// indented by two blanks, with one blank between columns and none at the
// end of a line; "  (none)" for a table without rows.
std::string table_text(const std::string& title, const TextTable& table);

}  // namespace talmail
