/*
 * Builds the HTML report as one string, from small functions that each return a finished piece of
 * markup. html_report() joins the page's head, header, contents and sections; section_html() gets
 * each section's rows from table_of() and sets them under a chart drawn from the report's own
 * rows. Nothing is shared between the functions but the `contents` string, which section_html()
 * extends as it goes. A piece that is already markup must not go through escaped() again, while
 * names, labels and alert texts must go through it once. The column keys of a table also serve as
 * class names, which the style sheet relies on.
 */
#include <algorithm>
#include <cctype>
#include <span>

#include "report/formats.h"
#include "report/html_charts.h"

namespace talmail::report {
namespace {

// Both cuts the list of users_chart() and stands in its caption, so the two can't disagree.
constexpr std::size_t kUserBars = 20;
// A Month is a running count of months: divided by this it gives the year, and a remainder of 0 is
// a January.
constexpr Month kYear = 12;
// The columns that explain a highlighted row of users.
constexpr std::string_view kExplaining[] = {"block_total", "pending", "carried"};

// Ends inside the head element: page_title() comes next, then kStyle, which closes it. The charset
// stands in front of the title because the title holds names from the report. The policy lets the
// page load nothing and run no script; 'unsafe-inline' is what admits the style block below, and
// without it the page would be unstyled.
constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">
<meta name="viewport" content="width=device-width, initial-scale=1">
)";

// Tied to the markup by names: num and none come from cell_class(), flag and data-head from
// row_html(), cards from rows_html(), and td.carried from the key of a column, so renaming that
// key loses its emphasis. The dark scheme only sets the variables again, so a colour written
// straight into a rule would not follow it. The first column stays in place while the others
// scroll beneath it, so its background must be opaque: the translucent stripe and flag colours are
// painted over the card's colour there, not used alone.
constexpr std::string_view kStyle = R"(<style>
:root { color-scheme: light dark; --text: #1d2630; --muted: #4a5563; --page: #f6f7f9; --card: #fff;
        --line: #d9dee5; --rule: #e6e9ee; --head: #eef1f5; --stripe: rgb(0 0 0 / 2%); --bar: #3b73b9;
        --bar-hover: #24528c; --flag: rgb(255 128 0 / 10%); --problem: #b3161b; --warning: #8a5a00;
        --shade: rgb(0 0 0 / 28%);
        --note: #b3400a; --l0: #ebedf0; --l1: #c6dbf2; --l2: #8db6e3; --l3: #4f86c6; --l4: #1f4f8f; }
@media (prefers-color-scheme: dark) {
  :root { --text: #e3e8ee; --muted: #a3adb9; --page: #12161b; --card: #1b2128; --line: #2f3843;
          --rule: #29313b; --head: #232b34; --stripe: rgb(255 255 255 / 3%); --bar: #5b93d6;
          --bar-hover: #8ab4e8; --flag: rgb(255 140 40 / 16%); --problem: #ff7b72;
          --warning: #e3b341; --note: #f0883e; --shade: rgb(0 0 0 / 60%);
          --l0: #262d36; --l1: #1d3a5c; --l2: #28568a; --l3: #3f7fc4; --l4: #79b0ee; }
}
* { box-sizing: border-box; }
body { font: 15px/1.45 system-ui, "DejaVu Sans", sans-serif; color: var(--text); background: var(--page);
       margin: 0 auto; padding: 1.2em clamp(.6em, 3vw, 2em) 3em; max-width: 68em; }
header { margin: 0 0 1.2em; }
h1 { font-size: 1.6em; line-height: 1.2; margin: 0 0 .2em; }
header p { margin: 0 0 .2em; color: var(--muted); }
header p.board { font-size: 1.1em; font-weight: 600; color: var(--text); }
h2 { font-size: 1.2em; margin: 0 0 .5em; }
h3 { font-size: 1em; margin: .6em 0 .2em; }
section { background: var(--card); border: 1px solid var(--line); border-radius: 6px;
          padding: 1em clamp(.6em, 2.5vw, 1.25em); margin: 0 0 1.2em; min-width: 0; }
#attention { overflow-x: auto; }
nav.contents { margin: 0 0 1.2em; display: flex; flex-wrap: wrap; gap: .2em 1em; }
nav.contents a { color: var(--bar); white-space: nowrap; }
.path-part { white-space: nowrap; }
/* A table wider than its card scrolls, and says so: a shade at the right
   edge, which a cover at the table's own end hides once it is reached. */
.scroll { overflow-x: auto; max-width: 100%;
          background: linear-gradient(to left, var(--card) 40%, transparent) right / 2.5em 100% no-repeat local,
                      radial-gradient(farthest-side at 100% 50%, var(--shade), transparent) right / 1em 100% no-repeat scroll; }
table { border-collapse: separate; border-spacing: 0; font-variant-numeric: tabular-nums; }
th, td { padding: .25em .8em; border-bottom: 1px solid var(--rule); text-align: left; vertical-align: top;
         white-space: nowrap; }
thead th { background: var(--head); border-bottom: 2px solid var(--line); }
tbody tr:nth-child(even) > td { background: var(--stripe); }
th:first-child { position: sticky; left: 0; z-index: 1; font-weight: 500; background: var(--card);
                 box-shadow: 1px 0 0 var(--rule); }
thead th:first-child { background: var(--head); }
tbody tr:nth-child(even) > th:first-child { background: linear-gradient(var(--stripe), var(--stripe)) var(--card); }
thead th:first-child { font-weight: 700; }
table.overview th:first-child { white-space: normal; }
td.num, table.overview td { text-align: right; }
td.none { color: var(--muted); text-align: right; }
tr.flag > td, tr.flag:nth-child(even) > td { background: var(--flag); }
tr.flag > th:first-child, tr.flag:nth-child(even) > th:first-child {
  background: linear-gradient(var(--flag), var(--flag)) var(--card); }
tr.flag td.carried { color: var(--note); font-weight: 700; }
p.note { color: var(--note); margin: .6em 0 0; }
p.left-out, p.scale, p.none { color: var(--muted); margin: .2em 0 .4em; font-size: .87em; }
details { margin: .8em 0 0; }
summary { cursor: pointer; color: var(--muted); }
#attention ul { margin: 0; padding-left: 1.2em; }
#attention li.problem { color: var(--problem); }
#attention li.warning { color: var(--warning); }
figure { margin: 0 0 1.2em; min-width: 0; }
figcaption { font-weight: 600; margin: 0 0 .2em; }
svg { display: block; width: 100%; }
svg rect { fill: var(--bar); }
svg g.bar:hover rect, li.bar:hover rect { fill: var(--bar-hover); }
.bars ol { list-style: none; margin: 0; padding: 0; display: grid; gap: .15em .6em; align-items: center;
           grid-template-columns: minmax(0, max-content) minmax(3em, 1fr) max-content; }
.bars li { display: grid; grid-column: 1 / -1; grid-template-columns: subgrid; align-items: center; }
.bars .label { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; text-align: right; }
.bars .value { white-space: nowrap; font-variant-numeric: tabular-nums; font-size: .87em; }
.bars svg { height: .9em; }
.columns svg { height: 9em; border-bottom: 1px solid var(--line); }
.ticks { position: relative; height: 1.5em; font-size: .8em; color: var(--muted); }
.ticks span { position: absolute; top: .1em; white-space: nowrap; transform: translateX(-50%); }
.ticks span.start { transform: none; }
.ticks span.end { transform: translateX(-100%); }
.ticks.months span { transform: none; }
.calendar .year { max-width: 60em; }
.calendar svg { height: auto; }
svg rect.l0 { fill: var(--l0); }
svg g.l1 rect { fill: var(--l1); }
svg g.l2 rect { fill: var(--l2); }
svg g.l3 rect { fill: var(--l3); }
svg g.l4 rect { fill: var(--l4); }
@media (max-width: 40em) {
  .ticks.months span:nth-child(even) { display: none; }
  th, td { padding: .25em .5em; }
  /* On a phone a table with a highlighted row is a card a row, every
     column in view under its name. */
  table.cards, table.cards tbody, table.cards tr, table.cards tbody th, table.cards td { display: block; }
  table.cards thead { display: none; }
  table.cards tr { border: 1px solid var(--line); border-radius: 4px; margin: 0 0 .5em; }
  table.cards tbody th, table.cards td { position: static; box-shadow: none; border: none;
                                         text-align: left; padding: .1em .6em; }
  table.cards tbody th { font-weight: 700; }
  table.cards td::before { content: attr(data-head) ": "; color: var(--muted); }
}
@media print {
  :root { --page: #fff; --card: #fff; --stripe: #fff; --head: #eee; }
  body { max-width: none; padding: 0; font-size: 10pt; }
  section { border: none; padding: 0; break-inside: avoid-page; }
  .scroll { overflow: visible; }
  th:first-child { position: static; box-shadow: none; }
  svg rect { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
}
</style>
</head>
)";

// cell_text() gets the escaping function and the text for a null apart from each other, so the
// entity for the dash is handed over as markup and a text cell is handed over with its escaper.
std::string html_cell(const Cell& cell) {
  return cell_text(cell, escaped, "&ndash;");
}

// A path may break after each of its separators, a narrow page needing
// it: nowhere else (a browser would break a name at its hyphens too), so
// each part up to a separator is kept on one line.
std::string path_html(std::string_view path) {
  // "/var/log/mail.log" becomes the parts "/", "var/", "log/" and "mail.log", with a break allowed
  // between each two. An empty path gives an empty string.
  std::string html;
  while (!path.empty()) {
    std::size_t end = path.find_first_of("/\\");
    // One past the separator, so that it stays at the end of its part. Each round thus removes at
    // least one character, which ends the loop even when separators follow each other.
    end = end == std::string_view::npos ? path.size() : end + 1;
    html += "<span class=\"path-part\">" + escaped(path.substr(0, end)) + "</span>";
    path.remove_prefix(end);
    // Only between parts: a path that ends in a separator gets no break behind it.
    if (!path.empty()) html += "<wbr>";
  }
  return html;
}

std::string users_chart(const Report& report, const FieldText& field_text) {
  // Pointers into report.users are sorted, so neither the rows are copied nor the order that the
  // table uses is changed.
  std::vector<const UserRow*> users;
  for (const UserRow& u : report.users)
    users.push_back(&u);
  // Stable, so users with the same bytes keep the order they have in the report and the chart
  // comes out the same each time.
  std::stable_sort(users.begin(), users.end(), [](const UserRow* a, const UserRow* b) {
    return a->tally.bytes > b->tally.bytes;
  });
  // Only ever shrinks the list. Without the test a short list would grow by null pointers, which
  // the loop below would follow.
  if (users.size() > kUserBars) users.resize(kUserBars);
  std::vector<Bar> bars;
  for (const UserRow* u : users)
    bars.push_back({field_text.utf8(u->user), u->tally.bytes});
  return bar_chart("chart-users", "Bytes per user (top " + std::to_string(kUserBars) + ")",
                   {Unit::kBytes, report.sizes}, bars);
}

// Drawn by messages, so ordered by them, largest first, whatever the
// table's order.
std::string sites_chart(const Report& report, const FieldText& field_text) {
  std::vector<const SiteRow*> sites;
  for (const SiteRow& s : report.sites)
    sites.push_back(&s);
  std::stable_sort(sites.begin(), sites.end(), [](const SiteRow* a, const SiteRow* b) {
    // The name decides between sites with equally many messages. All sites get a bar; there is no
    // cut as there is for users.
    return a->all.messages != b->all.messages ? a->all.messages > b->all.messages
                                              : a->site < b->site;
  });
  std::vector<Bar> bars;
  for (const SiteRow* s : sites)
    bars.push_back({field_text.utf8(s->site), s->all.messages});
  return bar_chart("chart-sites", "Messages per site", {Unit::kCount}, bars);
}

// Months under the columns: every month, or every few, or the years, as
// many as a phone's width holds.
std::vector<Tick> month_ticks(const std::vector<MonthRow>& months) {
  // The step is the first for which the rows divided by it, rounded down, come to less than this.
  // For consecutive months that leaves at most four labels.
  constexpr std::size_t kMostTicks = 4;
  constexpr Month kSteps[] = {1, 2, 3, 6, 12, 24, 60, 120, 240, 600};
  Month step = kSteps[0];
  for (Month s : kSteps) {
    // Set before the test, so that the last step still holds if none is wide enough. With 15
    // months the quotients are 15, 7, 5 and 2, so the step is 6; with up to 3 months, or none, it
    // is 1.
    step = s;
    if (months.size() / static_cast<std::size_t>(s) < kMostTicks) break;
  }
  std::vector<Tick> ticks;
  for (std::size_t i = 0; i < months.size(); ++i) {
    Month month = months[i].month;
    // Tests the month itself, not its place in the list, so labels fall on round dates: a step of
    // 6 marks January and July wherever the log begins.
    if (month % step != 0) continue;
    // From a step of 12 on, each month that gets here is a January, so the year alone names it.
    ticks.push_back({i, step < kYear ? iso_month(month) : std::to_string(month / kYear)});
  }
  return ticks;
}

std::string months_chart(const Report& report) {
  // One column for each row of report.months, in the same order. month_ticks() gives places in
  // that list, so leaving a month out here would shift the labels.
  std::vector<Bar> columns;
  for (const MonthRow& m : report.months)
    columns.push_back({iso_month(m.month), m.tally.bytes});
  return column_chart("chart-months", "Bytes per month", {Unit::kBytes, report.sizes}, columns,
                      month_ticks(report.months));
}

std::string hours_chart(const Report& report) {
  constexpr std::size_t kTickEvery = 3;
  std::vector<Bar> columns;
  std::vector<Tick> ticks;
  for (std::size_t h = 0; h < report.hours.size(); ++h) {
    // The column's label is padded, "06:00", while the tick under it is the bare "6", which takes
    // less width.
    std::string hour = (h < 10 ? "0" : "") + std::to_string(h) + ":00";
    columns.push_back({hour, report.hours[h].messages});
    if (h % kTickEvery == 0) ticks.push_back({h, std::to_string(h)});
  }
  return column_chart("chart-hours", "Messages by the hour of the day", {Unit::kCount}, columns,
                      ticks);
}

// A cell as a person reads it, its exact value kept in data-value (and,
// for bytes, in its title).
std::string cell_attributes(const Table& table, std::size_t column, const Cell& cell) {
  std::string html =
      " data-field=\"" + table.columns[column] + "\" data-value=\"" + html_cell(cell) + "\"";
  Unit unit = table.units[column];
  // The kind is tested first because a column of bytes can also hold a cell that is no number, for
  // which there is no amount to put in a title.
  if (cell.kind() == Cell::Kind::kNumber && (unit == Unit::kBytes || unit == Unit::kChange))
    html += " title=\"" + thousands(cell.number()) + " bytes\"";
  return html;
}

std::string person_html(const Table& table, std::size_t column, const Cell& cell, Sizes sizes) {
  // The dash for a null is the character itself, not an entity as in html_cell(), because here the
  // whole result is escaped afterwards and an entity would show up as its letters.
  return escaped(person_text(cell, table.units[column], sizes, "\u2013"));
}

std::string cell_class(const Cell& cell) {
  // Numbers and nulls are aligned right by the style sheet; "text" has no rule of its own there
  // and keeps the left alignment of all cells.
  return cell.kind() == Cell::Kind::kNumber ? "num"
         : cell.kind() == Cell::Kind::kNull ? "none"
                                            : "text";
}

// A table scrolls inside its card, never the page, its first column kept
// in view.
std::string scrolling(const Table& table, const std::string& kind, const std::string& body) {
  // The tabindex lets the keyboard reach the box and scroll it, and the role and label say what it
  // is. `kind` follows the id's closing quote directly, so it must be empty or begin with a space.
  return "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"" +
         escaped(table.title) + "\">\n<table id=\"" + table.key + "\"" + kind + ">\n" + body +
         "</table>\n</div>\n";
}

// The overview as a table of one row turned on its side.
std::string overview_html(const Table& table, Sizes sizes) {
  std::string body = "<tbody>\n";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    // Reads row 0 without a test, so the overview's table must have a row.
    const Cell& cell = table.row(0)[i];
    body += "<tr><th scope=\"row\">" + escaped(table.labels[i]) + "</th><td class=\"" +
            cell_class(cell) + "\"" + cell_attributes(table, i, cell) + ">" +
            person_html(table, i, cell, sizes) + "</td></tr>\n";
  }
  return "<h2>" + escaped(table.title) + "</h2>\n" +
         scrolling(table, " class=\"overview\"", body + "</tbody>\n");
}

std::string row_html(const Table& table, const std::vector<std::size_t>& order, std::size_t r,
                     Sizes sizes) {
  // The cells stay in the table's order; `order` only says which to write next. Labels, units and
  // keys are looked up with the same index, so a moved column takes them all along.
  std::span<const Cell> row = table.row(r);
  std::string html = table.flagged[r] ? "<tr class=\"flag\">" : "<tr>";
  for (std::size_t i : order) {
    const Cell& cell = row[i];
    std::string attributes = cell_attributes(table, i, cell);
    // Column 0 names the row, so it is a header cell: the style sheet keeps it in view while
    // scrolling and makes it the heading of a card.
    if (i == 0) {
      html += "<th scope=\"row\"" + attributes + ">" + person_html(table, i, cell, sizes) + "</th>";
      continue;
    }
    // The key as a class lets a single column be styled. data-head repeats the label because the
    // narrow layout hides the table's head and prints this in front of each value instead.
    html += "<td class=\"" + cell_class(cell) + " " + table.columns[i] + "\" data-head=\"" +
            escaped(table.labels[i]) + "\"" + attributes + ">" +
            person_html(table, i, cell, sizes) + "</td>";
  }
  return html + "</tr>\n";
}

// The columns that explain a highlighted row stand next to its name, where
// no width of the page hides them.
std::vector<std::size_t> column_order(const Table& table, bool flagged) {
  // Column 0 stays first in either case. For the columns user, messages, pending, carried, a
  // flagged table gives 0, 2, 3, 1 and any other 0, 1, 2, 3.
  std::vector<std::size_t> order = {0};
  auto explains = [&table](std::size_t i) {
    return std::find(std::begin(kExplaining), std::end(kExplaining), table.columns[i]) !=
           std::end(kExplaining);
  };
  if (flagged) {
    // Goes by the order of kExplaining, not the table's, and passes over a name the table doesn't
    // have.
    for (std::string_view name : kExplaining) {
      auto at = std::find(table.columns.begin(), table.columns.end(), name);
      if (at != table.columns.end())
        order.push_back(static_cast<std::size_t>(at - table.columns.begin()));
    }
  }
  // Adds the rest in the table's order. The columns moved forward above are skipped, or they would
  // appear twice.
  for (std::size_t i = 1; i < table.columns.size(); ++i)
    if (!flagged || !explains(i)) order.push_back(i);
  return order;
}

std::string rows_html(const Report& report, Table table) {
  // Comes before everything else, since the flags, the order of columns and the rows are all
  // worked out from the table as it is after this call. `table` is a copy of its own, or moved in,
  // so the caller's is not touched.
  LeftOut left_out = cut_to_top(table, report.top);
  // One flagged row changes the whole table: its column order, its layout on a phone and the note
  // below it.
  bool flagged = std::find(table.flagged.begin(), table.flagged.end(), true) != table.flagged.end();
  std::vector<std::size_t> order = column_order(table, flagged);
  std::string body = "<thead><tr>";
  // Must walk the same `order` as row_html(), or the heads would stand over the wrong columns.
  for (std::size_t i : order)
    body += "<th scope=\"col\">" + escaped(table.labels[i]) + "</th>";
  body += "</tr></thead>\n<tbody>\n";
  for (std::size_t r = 0; r < table.row_count(); ++r)
    body += row_html(table, order, r, report.sizes);
  if (table.row_count() == 0) {
    // The single cell spans all columns, so an empty table still shows its full head with "none"
    // under it.
    body += "<tr><td colspan=\"" + std::to_string(table.columns.size()) + "\">none</td></tr>\n";
  }
  std::string html = scrolling(table, flagged ? " class=\"cards\"" : "", body + "</tbody>\n");
  if (left_out.rows > 0)
    html +=
        "<p class=\"left-out\">" + escaped(left_out_text(table, left_out, report.sizes)) + "</p>\n";
  if (flagged) {
    html +=
        "<p class=\"note\">Highlighted: carried is not 0, so the summary block's total is "
        "not what the records in front of it add up to (records removed or edited, or a log "
        "that began with a block).</p>\n";
  }
  return html;
}

// The chart drawn above a section's table; none for a table of names
// that a chart would only repeat.
std::string chart_html(const Report& report, Section section, const FieldText& field_text) {
  // The charts are drawn from the report, not from the section's table, so the cut that
  // rows_html() makes doesn't reach them.
  switch (section) {
    case Section::kUsers:
      return users_chart(report, field_text);
    case Section::kSites:
      return sites_chart(report, field_text);
    case Section::kDays:
      return day_calendar("chart-days", report.days, report.sizes);
    case Section::kMonths:
      return months_chart(report);
    case Section::kHours:
      return hours_chart(report);
    default:
      // An empty string, which section_html() can append without asking whether there is a chart.
      return {};
  }
}

// A year of days is read from the calendar, years of months from their
// chart: their long tables are there on demand.
bool read_from_chart(const Report& report, Section section) {
  // With 24 months the table stands open; with 25 it is folded away.
  constexpr std::size_t kMonthsShown = 24;
  if (section == Section::kDays) return spans_a_year(report);
  return section == Section::kMonths && report.months.size() > kMonthsShown;
}

// A link of the line of contents at the top of a long page.
std::string contents_link(const std::string& id, const std::string& title) {
  // `id` must be the id of a section on the page, given without the "#". It is not escaped, unlike
  // the title.
  return "<a href=\"#" + id + "\">" + escaped(title) + "</a>";
}

// The section, and its link in `contents`.
std::string section_html(const Report& report, Section section, const FieldText& field_text,
                         bool whole, std::string& contents) {
  Table table = table_of(report, section, field_text);
  contents += contents_link("section-" + table.key, table.title);
  std::string html = "<section id=\"section-" + table.key + "\">\n";
  // The overview has neither a chart nor a cut, and overview_html() writes its own heading, so it
  // leaves before the heading below is added.
  if (section == Section::kOverview) {
    return html + overview_html(table, report.sizes) + "</section>\n";
  }
  html += "<h2>" + escaped(table.title) + "</h2>\n" + chart_html(report, section, field_text);
  // Folded only among other sections: when it is the only one asked for, its table is what the
  // reader came for and stays open.
  if (whole && read_from_chart(report, section)) {
    // Counted in a statement of its own because the next one moves the table away, and the
    // operands of + have no fixed order.
    std::string rows = thousands(static_cast<int64_t>(table.row_count()));
    return html + "<details>\n<summary>The whole table (" + rows + " rows)</summary>\n" +
           rows_html(report, std::move(table)) + "</details>\n</section>\n";
  }
  return html + rows_html(report, std::move(table)) + "</section>\n";
}

// "Records from ..." of "records from ...".
std::string sentence(std::string text) {
  // toupper() is undefined for a negative char, which a byte from 0x80 up can be, hence the cast.
  // For an empty text this reads and writes back the terminating zero, and the result is ".".
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + ".";
}

std::string attention_html(const Report& report, const FieldText& field_text) {
  // What was checked is stated in either case, so that "Nothing needs attention" can be read
  // against it.
  std::string html = "<section id=\"attention\">\n<h2>Attention</h2>\n<p class=\"checked\">" +
                     escaped(check_text(report)) + "</p>\n";
  std::vector<Alert> alerts = alerts_of(report);
  if (alerts.empty()) return html + "<p class=\"calm\">Nothing needs attention.</p>\n</section>\n";
  html += "<ul>\n";
  for (const Alert& alert : alerts) {
    // The class gives the colour, while data-kind holds the alert's key, which doesn't depend on
    // the wording of its text.
    html += "<li class=\"" + std::string(alert.problem() ? "problem" : "warning") +
            "\" data-kind=\"" + std::string(alert_key(alert.kind)) + "\">" +
            escaped(alert_text(alert, report.sizes, field_text)) + "</li>\n";
  }
  return html + "</ul>\n</section>\n";
}

std::string period(const Report& report, const FieldText& field_text) {
  return sentence(selection_text(report, field_text));
}

// When the report was made: to the minute, or the day alone when that is
// all that is known.
std::string made_html(const Report& report) {
  // `made` wins over `today`; with neither the line is left out altogether.
  if (report.made) {
    std::string iso = iso_minute(*report.made);
    std::string shown = iso;
    // Only the shown text loses its T, as in "2024-05-01 09:30"; the datetime attribute keeps the
    // form made for machines.
    std::replace(shown.begin(), shown.end(), 'T', ' ');
    return "<p class=\"made\">Made <time datetime=\"" + iso + "\">" + shown + "</time></p>\n";
  }
  if (!report.today) return {};
  std::string day = iso_day(*report.today);
  return "<p class=\"made\">Made <time datetime=\"" + day + "\">" + day + "</time></p>\n";
}

std::string header_html(const Report& report, const FieldText& field_text) {
  std::string html = "<header>\n";
  if (!report.board.empty()) html += "<p class=\"board\">" + escaped(report.board) + "</p>\n";
  // path_html() escapes each part itself and returns markup, so it stands here without escaped(),
  // which would turn its tags into visible text.
  html += "<h1>Mail log report</h1>\n<p class=\"period\">" + path_html(report.log) + " &middot; " +
          escaped(period(report, field_text)) + "</p>\n";
  return html + made_html(report) + "</header>\n";
}

std::string page_title(const Report& report) {
  std::string board = report.board.empty() ? "" : report.board + ", ";
  // The log's path is plain text here, not path_html(): a title can hold no elements, so the tags
  // would be shown. Board and path are joined first and escaped together.
  return "<title>Mail log report: " + escaped(board + report.log) + "</title>\n";
}

}  // namespace

std::string html_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text) {
  // A page of several sections also gets the attention section and folded tables; one of a single
  // section has just that section under the header.
  bool whole = sections.size() > 1;
  std::string html(kHead);
  html += page_title(report);
  html += kStyle;
  html += "<body>\n" + header_html(report, field_text);
  // Attention leads both strings, and the loop adds to both in step, so the links stand in the
  // order of the sections they lead to.
  std::string contents = whole ? contents_link("attention", "Attention") : "";
  std::string body = whole ? attention_html(report, field_text) : "";
  for (Section section : sections)
    body += section_html(report, section, field_text, whole, contents);
  // Written only now, though it stands above the body: `contents` is complete only once every
  // section has been made.
  html += "<nav class=\"contents\" aria-label=\"Contents\">" + contents + "</nav>\n";
  return html + body + "</body>\n</html>\n";
}

}  // namespace talmail::report
