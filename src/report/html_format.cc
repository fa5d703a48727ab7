#include <algorithm>
#include <cctype>

#include "common/text.h"
#include "report/formats.h"

namespace talmail::report {
namespace {

constexpr int64_t kTimeChartDays = 92;  // a longer report charts months
constexpr std::size_t kUserBars = 20;
constexpr std::size_t kLabelRoom = 28;  // characters of a bar's label

constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";

constexpr std::string_view kStyle = R"(<style>
body { font: 15px/1.45 system-ui, "DejaVu Sans", sans-serif; color: #1d2630; background: #f6f7f9;
       margin: 0 auto; padding: 1.5em 2em 3em; max-width: 68em; }
h1 { font-size: 1.6em; margin: 0 0 .2em; }
p.period { margin: 0 0 1.5em; color: #4a5563; }
section { background: #fff; border: 1px solid #d9dee5; border-radius: 6px; padding: 1em 1.25em;
          margin: 0 0 1.5em; overflow-x: auto; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
caption { text-align: left; font-size: 1.2em; font-weight: 650; padding: 0 0 .5em; }
table.overview td { text-align: right; }
th, td { padding: .25em .8em; border-bottom: 1px solid #e6e9ee; text-align: left; vertical-align: top; }
thead th { background: #eef1f5; border-bottom: 2px solid #c9d0d9; white-space: nowrap; }
tbody tr:nth-child(even) { background: #fafbfc; }
td.num { text-align: right; white-space: nowrap; }
td.none { color: #8a94a1; text-align: right; }
tbody th { font-weight: 500; word-break: break-all; }
tr.flag, tr.flag:nth-child(even) { background: #fff1e6; }
tr.flag td.carried { color: #b3400a; font-weight: 700; }
p.note { color: #b3400a; margin: .6em 0 0; }
p.left-out { color: #4a5563; margin: .6em 0 0; }
#attention h2 { font-size: 1.2em; margin: 0 0 .5em; }
#attention ul { margin: 0; padding-left: 1.2em; }
#attention li.problem { color: #b3161b; }
#attention li.warning { color: #8a5a00; }
figure { margin: 0 0 1.2em; }
figcaption { font-weight: 600; margin: 0 0 .4em; }
svg { display: block; max-width: 100%; height: auto; }
svg text { font: 13px system-ui, "DejaVu Sans", sans-serif; fill: #1d2630; }
svg rect { fill: #3b73b9; }
svg g.bar:hover rect { fill: #24528c; }
</style>
</head>
)";

// Field text can hold anything a remote site sent: "<script>" stays text.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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

std::string html_cell(const Cell& cell) {
  return cell_text(cell, escaped, "&ndash;");
}

// A label cut to its room by characters, never inside one.
std::string short_label(const std::string& utf8) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (++characters > kLabelRoom) return utf8.substr(0, i) + "\u2026";
  }
  return utf8;
}

struct Bar {
  std::string label;  // UTF-8
  int64_t value;
};

// Horizontal bars, one per row, each with its numbers in its title.
std::string chart(const std::string& id, const std::string& caption, const std::string& unit,
                  const std::vector<Bar>& bars) {
  constexpr int kLabelEnd = 200, kBarStart = 208, kBarRoom = 440, kRow = 22, kBarHeight = 15;
  int height = std::max<int>(1, static_cast<int>(bars.size())) * kRow + 8;
  int64_t largest = 0;
  for (const Bar& bar : bars)
    largest = std::max(largest, bar.value);
  std::string svg = "<figure id=\"" + id + "\">\n<figcaption>" + escaped(caption) +
                    "</figcaption>\n<svg width=\"760\" "
                    "height=\"" +
                    std::to_string(height) + "\" viewBox=\"0 0 760 " + std::to_string(height) +
                    "\" role=\"img\" aria-label=\"" + escaped(caption) + "\">\n";
  if (bars.empty()) svg += "<text x=\"8\" y=\"18\">no records</text>\n";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const Bar& bar = bars[i];
    int top = static_cast<int>(i) * kRow + 4;
    double share = largest > 0 ? static_cast<double>(std::max<int64_t>(bar.value, 0)) /
                                     static_cast<double>(largest)
                               : 0.0;
    int length = std::max(1, static_cast<int>(share * kBarRoom));
    std::string value = std::to_string(bar.value);
    svg += "<g class=\"bar\" data-label=\"" + escaped(bar.label) + "\" data-value=\"" + value +
           "\"><title>" + escaped(bar.label) + ": " + value + " " + unit + "</title>";
    svg += "<text x=\"" + std::to_string(kLabelEnd) + "\" y=\"" + std::to_string(top + 12) +
           "\" text-anchor=\"end\">" + escaped(short_label(bar.label)) + "</text>";
    svg += "<rect x=\"" + std::to_string(kBarStart) + "\" y=\"" + std::to_string(top) +
           "\" width=\"" + std::to_string(length) + "\" height=\"" + std::to_string(kBarHeight) +
           "\" rx=\"2\"/>";
    svg += "<text x=\"" + std::to_string(kBarStart + length + 6) + "\" y=\"" +
           std::to_string(top + 12) + "\">" + value + "</text></g>\n";
  }
  return svg + "</svg>\n</figure>\n";
}

bool spans_long(const Report& report) {
  const Overview& o = report.overview;
  return o.first && o.last && day_of(*o.last) - day_of(*o.first) > kTimeChartDays;
}

std::string time_chart(const Report& report) {
  std::vector<Bar> bars;
  if (spans_long(report)) {
    for (const MonthRow& m : report.months)
      bars.push_back({iso_month(m.month), m.tally.bytes});
    return chart("chart-time", "Bytes per month", "bytes", bars);
  }
  for (const DayRow& d : report.days)
    bars.push_back({iso_day(d.day), d.tally.bytes});
  return chart("chart-time", "Bytes per day", "bytes", bars);
}

std::string users_chart(const Report& report, const FieldText& field_text) {
  std::vector<const UserRow*> users;
  for (const UserRow& u : report.users)
    users.push_back(&u);
  std::stable_sort(users.begin(), users.end(), [](const UserRow* a, const UserRow* b) {
    return a->tally.bytes > b->tally.bytes;
  });
  if (users.size() > kUserBars) users.resize(kUserBars);
  std::vector<Bar> bars;
  for (const UserRow* u : users)
    bars.push_back({field_text.utf8(u->user), u->tally.bytes});
  return chart("chart-users", "Bytes per user (top " + std::to_string(kUserBars) + ")", "bytes",
               bars);
}

std::string sites_chart(const Report& report, const FieldText& field_text) {
  std::vector<Bar> bars;
  for (const SiteRow& s : report.sites)
    bars.push_back({field_text.utf8(s.site), s.all.messages});
  return chart("chart-sites", "Messages per site", "messages", bars);
}

// A cell as a person reads it, its exact value kept in data-value (and,
// for bytes, in its title).
std::string cell_attributes(const Table& table, std::size_t column, const Cell& cell) {
  std::string html =
      " data-field=\"" + table.columns[column] + "\" data-value=\"" + html_cell(cell) + "\"";
  Unit unit = table.units[column];
  if (cell.kind == Cell::Kind::kNumber && (unit == Unit::kBytes || unit == Unit::kChange))
    html += " title=\"" + thousands(cell.number) + " bytes\"";
  return html;
}

std::string person_html(const Table& table, std::size_t column, const Cell& cell) {
  return escaped(person_text(cell, table.units[column], "\u2013"));
}

std::string cell_class(const Cell& cell) {
  return cell.kind == Cell::Kind::kNumber ? "num"
         : cell.kind == Cell::Kind::kNull ? "none"
                                          : "text";
}

// The overview as a table of one row turned on its side.
std::string overview_html(const Table& table) {
  std::string html = "<table id=\"" + table.key + "\" class=\"overview\">\n<caption>" +
                     escaped(table.title) + "</caption>\n<tbody>\n";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const Cell& cell = table.rows[0][i];
    html += "<tr><th scope=\"row\">" + escaped(table.labels[i]) + "</th><td class=\"" +
            cell_class(cell) + "\"" + cell_attributes(table, i, cell) + ">" +
            person_html(table, i, cell) + "</td></tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

std::string table_html(Table table, int64_t top) {
  LeftOut left_out = cut_to_top(table, top);
  std::string html = "<table id=\"" + table.key + "\">\n<caption>" + escaped(table.title) +
                     "</caption>\n<thead><tr>";
  for (const std::string& label : table.labels)
    html += "<th scope=\"col\">" + escaped(label) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  bool any_flag = false;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    any_flag = any_flag || table.flagged[r];
    html += table.flagged[r] ? "<tr class=\"flag\">" : "<tr>";
    for (std::size_t i = 0; i < row.size(); ++i) {
      const Cell& cell = row[i];
      std::string attributes = cell_attributes(table, i, cell);
      if (i == 0) {
        html += "<th scope=\"row\"" + attributes + ">" + person_html(table, i, cell) + "</th>";
        continue;
      }
      html += "<td class=\"" + cell_class(cell) + " " + table.columns[i] + "\"" + attributes + ">" +
              person_html(table, i, cell) + "</td>";
    }
    html += "</tr>\n";
  }
  if (table.rows.empty()) {
    html += "<tr><td colspan=\"" + std::to_string(table.columns.size()) + "\">none</td></tr>\n";
  }
  html += "</tbody>\n</table>\n";
  if (left_out.rows > 0)
    html += "<p class=\"left-out\">" + escaped(left_out_text(table, left_out)) + "</p>\n";
  if (any_flag) {
    html +=
        "<p class=\"note\">Highlighted: carried is not 0, so the summary block's total is "
        "not what the records in front of it add up to (records removed or edited, or a log "
        "that began with a block).</p>\n";
  }
  return html;
}

std::string attention_html(const Report& report, const FieldText& field_text) {
  std::string html = "<section id=\"attention\">\n<h2>Attention</h2>\n";
  std::vector<Alert> alerts = alerts_of(report);
  if (alerts.empty()) return html + "<p class=\"calm\">Nothing needs attention.</p>\n</section>\n";
  html += "<ul>\n";
  for (const Alert& alert : alerts) {
    html += "<li class=\"" + std::string(alert.problem() ? "problem" : "warning") +
            "\" data-kind=\"" + std::string(alert_key(alert.kind)) + "\">" +
            escaped(alert_text(alert, field_text)) + "</li>\n";
  }
  return html + "</ul>\n</section>\n";
}

std::string period(const Report& report, const FieldText& field_text) {
  std::string text = selection_text(report, field_text);
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + ".";
}

}  // namespace

std::string html_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text) {
  std::string html(kHead);
  html += "<title>Mail log report: " + escaped(report.log) + "</title>\n";
  html += kStyle;
  html += "<body>\n<h1>Mail log report</h1>\n<p class=\"period\">" + escaped(report.log) +
          " &middot; " + escaped(period(report, field_text)) + "</p>\n";
  if (sections.size() > 1) html += attention_html(report, field_text);
  bool time_charted = false;
  for (Section section : sections) {
    Table table = table_of(report, section, field_text);
    html += "<section>\n";
    if (section == Section::kOverview) {
      html += overview_html(table);
    } else {
      if ((section == Section::kDays || section == Section::kMonths) && !time_charted) {
        html += time_chart(report);
        time_charted = true;
      }
      if (section == Section::kUsers) html += users_chart(report, field_text);
      if (section == Section::kSites) html += sites_chart(report, field_text);
      html += table_html(std::move(table), report.top);
    }
    html += "</section>\n";
  }
  return html + "</body>\n</html>\n";
}

}  // namespace talmail::report
