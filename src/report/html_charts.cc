/*
 * Turns labelled numbers into HTML fragments with inline SVG, returned as strings: a list of bars,
 * a row of columns and a calendar of days. Each chart opens its figure through figure_head,
 * appends its parts and closes the figure itself, also when it returns early for want of records.
 * Bar lengths, column heights and day shades are scaled against the largest value of the whole
 * chart, ticks and month names against its number of columns. Drawn sizes are rounded, so tooltips
 * and data attributes carry the exact value beside them. No state is kept between calls.
 */
#include "report/html_charts.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace talmail::report {
namespace {

constexpr std::size_t kLabelRoom = 28;  // characters of a bar's label
constexpr int64_t kBarRoom = 1000;      // the bars' viewBox width
constexpr int64_t kColumnWidth = 10;    // a column's room in its viewBox
constexpr int64_t kColumnHeight = 100;
constexpr int64_t kSquare = 12;  // a day's room in the calendar's viewBox
constexpr int64_t kHeatLevels = 4;
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A label cut to its room by characters, never inside one.
std::string short_label(const std::string& utf8) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only the byte that starts one is
    // counted.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    // The cut falls at the first byte of the 29th character: a label of exactly 28 comes back
    // whole, a longer one keeps 28 and gains the ellipsis.
    if (++characters > kLabelRoom) return utf8.substr(0, i) + "\u2026";
  }
  return utf8;
}

std::string amount(int64_t value, ChartUnit unit) {
  return unit.unit == Unit::kBytes ? size_text(value, unit.sizes) : thousands(value);
}

// "anna: 1,953 bytes": the exact value, for a tooltip.
std::string exact(const std::string& label, int64_t value, ChartUnit unit) {
  return label + ": " + thousands(value) + (unit.unit == Unit::kBytes ? " bytes" : " messages");
}

// Starts from 0, so an empty list gives 0, which scaled() takes as nothing to scale by.
int64_t largest(const std::vector<Bar>& bars) {
  int64_t most = 0;
  for (const Bar& bar : bars)
    most = std::max(most, bar.value);
  return most;
}

// `part` of `whole` scaled to `room`, 0 when there is nothing to scale by.
int64_t scaled(int64_t part, int64_t whole, int64_t room) {
  if (whole <= 0 || part <= 0) return 0;
  // Divides as doubles before multiplying, since part times room could overflow int64_t for large
  // byte counts. The cast drops the fraction: 1 of 3 in a room of 10'000 gives 3333.
  return static_cast<int64_t>(static_cast<double>(part) / static_cast<double>(whole) *
                              static_cast<double>(room));
}

// A CSS length in per cent, to the hundredth: "12.34%".
std::string percent(int64_t part, int64_t whole) {
  int64_t hundredths = scaled(part, whole, 10'000);
  // 1 of 8 is 1250 hundredths, "12.50%". The remainder is 0 to 99, so it has one or two digits and
  // the padding is never negative; without the padding, 5 hundredths would read as 0.5 instead of
  // 0.05.
  std::string fraction = std::to_string(hundredths % 100);
  return std::to_string(hundredths / 100) + "." + std::string(2 - fraction.size(), '0') + fraction +
         "%";
}

// The exact data of a bar, for a program that reads the page.
std::string bar_attributes(const Bar& bar) {
  return " data-label=\"" + escaped(bar.label) + "\" data-value=\"" + std::to_string(bar.value) +
         "\"";
}

// Leaves the figure open: the caller has to close it on every path.
std::string figure_head(const std::string& id, const std::string& kind,
                        const std::string& caption) {
  return "<figure id=\"" + id + "\" class=\"" + kind + "\">\n<figcaption>" + escaped(caption) +
         "</figcaption>\n";
}

// A tick's place under its column; those at the ends keep inside the chart.
std::string tick_html(const Tick& tick, std::size_t columns) {
  auto count = static_cast<int64_t>(columns);
  // Column `at` of n has its middle at (2 * at + 1) / (2 * n), which keeps the halves in whole
  // numbers. The first of 10 columns lies at 1/20, so 5.00% and "start"; the last at 19/20, so
  // 95.00% and "end".
  auto centre = static_cast<int64_t>(2 * tick.at + 1);
  int64_t share = scaled(centre, 2 * count, 100);
  std::string side = share < 8 ? " start" : share > 92 ? " end" : "";
  return "<span class=\"tick" + side + "\" style=\"left: " + percent(centre, 2 * count) + "\">" +
         escaped(tick.text) + "</span>";
}

int weekday(Day day) {  // Monday 0; 1970-01-01 was a Thursday
  // The remainder of a negative day is negative in C++, so 7 is added and the remainder taken
  // again: day 0 gives 3, Thursday, and day -4 gives -1, then 6, Sunday.
  return ((day + 3) % 7 + 7) % 7;
}

// How strong a day's square is drawn: 0 for none, else 1 to kHeatLevels.
int64_t heat_level(int64_t bytes, int64_t most) {
  if (bytes <= 0 || most <= 0) return 0;
  // With a most of 100, 1 byte gives level 1, 25 give 2 and 50 give 3. Only the largest day itself
  // reaches 5, which the clamp brings back to 4.
  return std::clamp<int64_t>(scaled(bytes, most, kHeatLevels) + 1, 1, kHeatLevels);
}

struct DayBytes {
  Day day;
  std::optional<int64_t> bytes;  // none: no records that day
};

std::string day_square(const DayBytes& d, Day week_start, int64_t most) {
  // Weeks count from the Monday in week_start, which must not be after the day, or the column
  // would be wrong.
  int64_t column = (d.day - week_start) / 7;
  std::string place = "x=\"" + std::to_string(column * kSquare) + "\" y=\"" +
                      std::to_string(weekday(d.day) * kSquare) + "\" width=\"" +
                      std::to_string(kSquare - 2) + "\" height=\"" + std::to_string(kSquare - 2) +
                      "\" rx=\"2\"";
  // A day without records is told apart from one whose records add up to 0 bytes: both are drawn
  // at level 0, but only the latter carries data attributes and a value.
  if (!d.bytes) {
    return "<rect class=\"l0\" " + place + "><title>" + iso_day(d.day) +
           ": no records</title></rect>\n";
  }
  Bar bar{iso_day(d.day), *d.bytes};
  return "<g class=\"day l" + std::to_string(heat_level(*d.bytes, most)) + "\"" +
         bar_attributes(bar) + "><title>" + escaped(exact(bar.label, bar.value, {Unit::kBytes})) +
         "</title><rect " + place + "/></g>\n";
}

// One calendar year, from the week of 1 January to that of 31 December.
std::string year_calendar(int year, const std::vector<DayRow>& days, int64_t most) {
  Day first = first_day(year * 12);
  Day last = last_day(year * 12 + 11);
  // The Monday on or before 1 January, often in the year before. Squares and month names both take
  // their column from it, which keeps them aligned.
  Day week_start = first - weekday(first);
  // Usually 53 columns; a leap year that begins on a Sunday, such as 2012, needs 54: (365 + 6) / 7
  // + 1.
  int64_t weeks = (last - week_start) / 7 + 1;
  std::string html = "<div class=\"year\">\n<h3>" + std::to_string(year) +
                     "</h3>\n<div class=\"ticks months\" aria-hidden=\"true\">";
  for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
    int64_t column = (first_day(year * 12 + static_cast<Month>(m)) - week_start) / 7;
    html += "<span style=\"left: " + percent(column, weeks) + "\">" + std::string(kMonthNames[m]) +
            "</span>";
  }
  html += "</div>\n<svg viewBox=\"0 0 " + std::to_string(weeks * kSquare) + " " +
          std::to_string(7 * kSquare) + "\" role=\"img\" aria-label=\"Bytes per day in " +
          std::to_string(year) + "\">\n";
  // Needs `days` ascending and without duplicates: the row moves on only when its day is met, so
  // one out of order would hold it back and leave the rest of the year without records.
  auto row = std::lower_bound(days.begin(), days.end(), first,
                              [](const DayRow& d, Day day) { return d.day < day; });
  for (Day day = first; day <= last; ++day) {
    DayBytes d{day, std::nullopt};
    if (row != days.end() && row->day == day) d.bytes = (row++)->tally.bytes;
    html += day_square(d, week_start, most);
  }
  return html + "</svg>\n</div>\n";
}

}  // namespace

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each character is replaced once, so the ampersand of an entity just written is not escaped
  // again. Both kinds of quote are covered, which lets the result stand inside attributes as well
  // as between tags.
  for (char c : caret(text, HighBytes::kUtf8)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string bar_chart(const std::string& id, const std::string& caption, ChartUnit unit,
                      const std::vector<Bar>& bars) {
  std::string html = figure_head(id, "bars", caption);
  if (bars.empty()) return html + "<p class=\"none\">no records</p>\n</figure>\n";
  int64_t most = largest(bars);
  html += "<ol>\n";
  for (const Bar& bar : bars) {
    // At least 2 of 1000, so that a tiny or zero value still shows a sliver of a bar.
    int64_t length = std::max<int64_t>(2, scaled(bar.value, most, kBarRoom));
    html += "<li class=\"bar\"" + bar_attributes(bar) + " title=\"" +
            escaped(exact(bar.label, bar.value, unit)) + "\"><span class=\"label\">" +
            escaped(short_label(bar.label)) + "</span><svg viewBox=\"0 0 " +
            std::to_string(kBarRoom) +
            " 10\" preserveAspectRatio=\"none\" aria-hidden=\"true\"><rect width=\"" +
            std::to_string(length) + "\" height=\"10\"/></svg><span class=\"value\">" +
            escaped(amount(bar.value, unit)) + "</span></li>\n";
  }
  return html + "</ol>\n</figure>\n";
}

std::string column_chart(const std::string& id, const std::string& caption, ChartUnit unit,
                         const std::vector<Bar>& columns, const std::vector<Tick>& ticks) {
  int64_t most = largest(columns);
  std::string html = figure_head(id, "columns", caption);
  html += "<p class=\"scale\">highest " + escaped(amount(most, unit)) + "</p>\n";
  auto count = static_cast<int64_t>(columns.size());
  // Without columns the width is still that of one, as SVG draws nothing in a viewBox of zero
  // width.
  html += "<svg viewBox=\"0 0 " + std::to_string(std::max<int64_t>(1, count) * kColumnWidth) + " " +
          std::to_string(kColumnHeight) +
          "\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"" + escaped(caption) + "\">\n";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Bar& column = columns[i];
    int64_t height = scaled(column.value, most, kColumnHeight);
    html += "<g class=\"bar\"" + bar_attributes(column) + "><title>" +
            escaped(exact(column.label, column.value, unit)) + "</title><rect x=\"" +
            std::to_string(static_cast<int64_t>(i) * kColumnWidth + 1) + "\" y=\"" +
            std::to_string(kColumnHeight - height) + "\" width=\"" +
            std::to_string(kColumnWidth - 2) + "\" height=\"" + std::to_string(height) +
            "\"/></g>\n";
  }
  html += "</svg>\n<div class=\"ticks\" aria-hidden=\"true\">";
  for (const Tick& tick : ticks)
    html += tick_html(tick, columns.size());
  return html + "</div>\n</figure>\n";
}

std::string day_calendar(const std::string& id, const std::vector<DayRow>& days, Sizes sizes) {
  std::string html = figure_head(id, "calendar", "Bytes per day");
  if (days.empty()) return html + "<p class=\"none\">no records</p>\n</figure>\n";
  // Taken over all the years, so that a shade means the same amount in each year's calendar.
  int64_t most = 0;
  for (const DayRow& d : days)
    most = std::max(most, d.tally.bytes);
  html +=
      "<p class=\"scale\">one column a week, Monday at the top; the stronger the colour, the more "
      "bytes "
      "(highest " +
      escaped(size_text(most, sizes)) + ")</p>\n";
  int previous = -1;
  for (const DayRow& d : days) {
    // Months are numbered as year * 12 + month from 0, the same numbering year_calendar builds its
    // dates from. With the days ascending, each year that has records is drawn once, at its first
    // day, and years without any are left out.
    int year = month_of(d.day) / 12;
    if (year != previous) html += year_calendar(year, days, most);
    previous = year;
  }
  return html + "</figure>\n";
}

}  // namespace talmail::report
