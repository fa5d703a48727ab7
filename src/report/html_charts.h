// The charts of the HTML report, drawn as SVG that scales with the page's
// width.  Every text a person reads stays in HTML beside the SVG, so that
// it keeps its size however narrow the page: a label in SVG shrinks with
// its viewBox.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"
#include "report/tables.h"

namespace talmail::report {

// HTML text of anything: field text can hold whatever a remote site sent,
// and "<script>" stays text.
std::string escaped(std::string_view text);

// One bar or column: its label (UTF-8) and its exact value.
struct Bar {
  std::string label;
  int64_t value;
};

// A label on a time axis, under the column `at`.
struct Tick {
  std::size_t at;
  std::string text;
};

// What a chart's values are: kBytes, shown as `sizes` says, or kCount
// (messages).
struct ChartUnit {
  Unit unit;
  Sizes sizes = Sizes::kRounded;
};

// Horizontal bars, one a row, the label in front and the amount behind.
std::string bar_chart(const std::string& id, const std::string& caption, ChartUnit unit,
                      const std::vector<Bar>& bars);

// Columns over time, left to right, with `ticks` under them.
std::string column_chart(const std::string& id, const std::string& caption, ChartUnit unit,
                         const std::vector<Bar>& columns, const std::vector<Tick>& ticks);

// The bytes of each day as a calendar, one block a year that has records:
// a column of seven squares (Monday at the top) for each week.
std::string day_calendar(const std::string& id, const std::vector<DayRow>& days, Sizes sizes);

}  // namespace talmail::report
