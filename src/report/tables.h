// The report as named tables of cells: one description of every field name
// and its order, which each output format lays out in its own way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"
#include "report/report.h"
#include "report/text_blocks.h"

namespace talmail::report {

enum class Section { kOverview, kUsers, kSites, kDays, kMonths, kHours, kSenders, kRecipients };

// The sections in the order of the report.
inline constexpr Section kAllSections[] = {Section::kOverview, Section::kUsers,     Section::kSites,
                                           Section::kDays,     Section::kMonths,    Section::kHours,
                                           Section::kSenders,  Section::kRecipients};

// What a column's numbers are, for a person to read: counts with thousands
// separators, bytes as size_text() gives them, a change of bytes with its
// sign, stamps with a blank for the ISO "T".
enum class Unit { kText, kCount, kBytes, kChange, kStamp };

// A cell holds text (names and dates, in UTF-8), a number, or nothing.
// Its text is the report's own where the report holds it as it is shown,
// and the table's otherwise.  Sixteen bytes: a table of names has tens of
// thousands of rows, all made anew for each report.
class Cell {
 public:
  enum class Kind : uint8_t { kText, kNumber, kNull };

  Cell() = default;  // nothing
  // A text of less than 4 GiB.
  static Cell of_text(std::string_view text) {
    Cell cell;
    cell.kind_ = Kind::kText;
    cell.text_ = text.data();
    cell.size_ = static_cast<uint32_t>(text.size());
    return cell;
  }
  static Cell of_number(int64_t number) {
    Cell cell;
    cell.kind_ = Kind::kNumber;
    cell.number_ = number;
    return cell;
  }

  Kind kind() const { return kind_; }
  // Only of a cell of kText, and number() only of one of kNumber.
  std::string_view text() const { return {text_, size_}; }
  int64_t number() const { return number_; }

 private:
  union {
    const char* text_;
    int64_t number_ = 0;
  };
  uint32_t size_ = 0;
  Kind kind_ = Kind::kNull;
};
static_assert(sizeof(Cell) == 16);

// A cell as a format writes it: text through `text` (the format's quoting or
// escaping), a number in decimal, a missing value as `missing`.
std::string cell_text(const Cell& cell, std::string (*text)(std::string_view),
                      std::string_view missing);

struct Table {
  Section section;
  std::string key;                   // the JSON member: "users"
  std::string title;                 // "Users"
  std::vector<std::string> columns;  // field names, as in JSON and CSV
  std::vector<std::string> labels;   // the same for a person to read
  std::vector<Unit> units;
  // Row after row, a cell for each column: tables of names have tens of
  // thousands of rows.
  std::vector<Cell> cells;
  std::vector<bool> flagged;  // rows to draw attention to
  TextBlocks text;            // of the cells that the report does not hold

  std::size_t row_count() const { return columns.empty() ? 0 : cells.size() / columns.size(); }
  std::span<const Cell> row(std::size_t r) const {
    return {cells.data() + r * columns.size(), columns.size()};
  }
  void keep_rows(std::size_t count) {
    cells.resize(std::min(cells.size(), count * columns.size()));
    flagged.resize(std::min(flagged.size(), count));
  }
};

// Field text from the log in UTF-8: converted from the log's code page, or
// passed through as it stands.
class FieldText {
 public:
  FieldText() = default;
  explicit FieldText(dos::Recoder recoder) : recoder_(std::move(recoder)) {}
  std::string utf8(std::string_view raw) const;
  // The same as a view: of `raw` itself when it is passed through or its
  // conversion would give it back unchanged, else of its conversion, kept
  // in `kept`.
  std::string_view utf8(std::string_view raw, TextBlocks& kept) const;

 private:
  std::optional<dos::Recoder> recoder_;
};

// The one table of a section; the overview is a table of one row.  Its
// cells may view the report's text: the table holds while the report stays
// as it is.
Table table_of(const Report& report, Section section, const FieldText& text);

// The rows a person is not shown, summed up.
struct LeftOut {
  int64_t rows = 0;
  Tally tally;
};
// Keeps the first `top` rows (0: all) of a table of names.
LeftOut cut_to_top(Table& table, int64_t top);
// "37 more rows of users left out: 1,204 messages, 5.6 MB"; empty when
// nothing was left out.
std::string left_out_text(const Table& table, const LeftOut& left_out, Sizes sizes);

// A cell for a person to read; missing as `missing`.
std::string person_text(const Cell& cell, Unit unit, Sizes sizes, std::string_view missing);
std::string thousands(int64_t value);  // 1,234,567
// Rounded: 823 B, 1.2 KB, 7.9 MB (1,024-based, one decimal); exact: the
// bytes with thousands separators, 1,234,567 B, as a size under 1 KB is
// shown either way.
std::string size_text(int64_t bytes, Sizes sizes);

// What the report counts, as its header says: "all records", or the
// dates, users and sites that it is cut to.
std::string selection_text(const Report& report, const FieldText& text);

// What the checks covered, which is every line of the log whatever the
// filter shows: "Checked every line of the log (10 record lines)."
std::string check_text(const Report& report);

// One line for an alert: "2 users whose summary block does not match ...".
std::string alert_text(const Alert& alert, Sizes sizes, const FieldText& text);

// Whether the records span a year or more: too many days to list them all
// in a report of every section.
bool spans_a_year(const Report& report);

// The section that `--by` names ("user", "site", ...); none for another word.
std::optional<Section> section_by(std::string_view key);

}  // namespace talmail::report
