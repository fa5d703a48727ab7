// The statement as text, CSV, JSON and one printable HTML page per user.
#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "billing/statement.h"
#include "common/csv.h"
#include "common/text_table.h"
#include "report/html_charts.h"

namespace talmail::billing {
namespace {

using Json = nlohmann::ordered_json;

// Both readable forms, text and HTML, take their dates from here. The first ten characters of the
// ISO text are the day, so index 10 is the separator before the time, and a blank written there
// gives "1996-03-05 14:07". The line depends on iso_minute() giving the year four digits.
std::string date_text(const std::optional<report::Minute>& at) {
  if (!at) return "(no date)";
  std::string text = report::iso_minute(*at);
  text[10] = ' ';
  return text;
}

// The CSV and JSON forms write a missing date as an empty string, so the column or member is there
// for each mail and keeps its type.
std::string iso_or_empty(const std::optional<report::Minute>& at) {
  return at ? report::iso_minute(*at) : std::string();
}

// Amounts are whole numbers of the currency's smallest unit, and the statement's decimals place
// the point: 88 with two decimals reads 0.88. The JSON form skips this step and writes the whole
// numbers.
std::string money(const Statement& statement, int64_t minor) {
  return money_text(minor, statement.decimals);
}

// "1996-03", "1996", "1996-03-05", "1996-03-01 to 1996-03-15", or "the
// whole log": a named period ("last-month") as the dates it stands for,
// which a statement kept for later must say.
std::string period_text(const Statement& statement) {
  const report::DateRange& range = statement.range;
  if (range.since && range.until) {
    // Both ends belong to the period: a period of one day has since equal to until, and a month
    // runs up to its last day.
    report::Day since = *range.since, until = *range.until;
    report::Month first = report::month_of(since), last = report::month_of(until);
    // This also holds for a run of several months. 1996-01-01 to 1996-02-29 passes here but fits
    // neither of the shorter forms below, so it is written as two dates.
    bool whole_months = since == report::first_day(first) && until == report::last_day(last);
    if (since == until) return report::iso_day(since);
    if (whole_months && first == last) return report::iso_month(first);
    // Months are a running count in which the multiples of 12 are Januaries, so this asks for
    // January to December of one year. April 1995 to March 1996 is twelve whole months too, but
    // fails the first test and reads "1995-04-01 to 1996-03-31".
    if (whole_months && first % 12 == 0 && last == first + 11) {
      return report::iso_month(first).substr(0, 4);
    }
    return report::iso_day(since) + " to " + report::iso_day(until);
  }
  // From here on at least one end is open. The words name the end that is set; the JSON form also
  // gives the open end as an empty string.
  if (range.since) return "from " + report::iso_day(*range.since);
  if (range.until) return "up to " + report::iso_day(*range.until);
  return "the whole log";
}

// "elmbox, 1996-03": what heads every user's statement.
std::string heading_text(const Statement& statement) {
  std::string period = period_text(statement);
  return statement.board.empty() ? period : statement.board + ", " + period;
}

std::string bytes_text(int64_t bytes) {
  return report::thousands(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string messages_text(int64_t messages) {
  return report::thousands(messages) + (messages == 1 ? " message" : " messages");
}

// "bytes 0.10, messages 0.02, up to the minimum 0.88: EUR 1.00".
std::string charge_text(const Statement& statement, const UserStatement& user) {
  // The total is read from the charge and not added up here. The parts in front of it let a reader
  // do the sum: 0.10 + 0.02 + 0.88 = 1.00.
  const PeriodCharge::Total& charge = user.charge;
  std::string text = "bytes " + money(statement, charge.bytes_charge) + ", messages " +
                     money(statement, charge.messages_charge);
  // Without an addition for the minimum the part is left out, while the bytes and messages parts
  // are written even when they are zero.
  if (charge.minimum_added > 0)
    text += ", up to the minimum " + money(statement, charge.minimum_added);
  return text + ": " + statement.currency + " " + money(statement, charge.charge);
}

// "EUR 0.05 per KB of 1,024 bytes, rounded up for each mail, 0.01 per
// message, at least 0.50, the first 1,024 bytes free": what a reader needs
// to check the charges by hand.
std::string prices_text(const Statement& statement, const Prices& prices) {
  // The price per KB has a formatter of its own, apart from money(). The price per message is
  // named even at zero; the minimum and the free bytes are named only when they are above zero.
  std::string text =
      statement.currency + " " + per_kb_text(prices.per_kb, statement.decimals) +
      " per KB of 1,024 bytes, rounded " +
      (prices.rounding == Rounding::kUp ? "up" : "to the nearest") +
      (prices.round_each == RoundEach::kMail ? " for each mail" : " for the period") + ", " +
      money(statement, prices.per_message) + " per message";
  if (prices.minimum > 0) text += ", at least " + money(statement, prices.minimum);
  if (prices.free_bytes > 0) text += ", the first " + bytes_text(prices.free_bytes) + " free";
  return text;
}

constexpr std::string_view kPerPeriodNote =
    "The bytes are priced once for the period: a mail's charge is its price per message.";

std::string user_text(const Statement& statement, const UserStatement& user,
                      const report::FieldText& text) {
  TextTable table;
  table.columns = {"Date", "Site", "Sender", "Bytes", "Charge"};
  // One flag for each column, in the order of the columns above: the two number columns are set to
  // the right. A new column needs an entry in both lists and in each row.
  table.right = {false, false, false, true, true};
  // Names from the log go through text.utf8() before they enter the table. A mail with ferr set
  // keeps its bytes and charge in the row and is marked behind its sender.
  for (const StatementMail& mail : user.mails) {
    table.rows.push_back({date_text(mail.at), text.utf8(mail.site),
                          text.utf8(mail.sender) + (mail.ferr ? " (not measured)" : ""),
                          report::thousands(mail.bytes), money(statement, mail.charge)});
  }
  std::string out = "Statement of " + text.utf8(user.user) + ": " + heading_text(statement) + "\n";
  out += "Prices: " + prices_text(statement, user.prices) + "\n";
  out += "Opening running total: " + bytes_text(user.opening) + "\n\n";
  out += table_text("Mail of the period", table) + "\n";
  out += "Period: " + messages_text(user.period.messages) + ", " + bytes_text(user.period.bytes) +
         "\n";
  out += "Charge: " + charge_text(statement, user) + "\n";
  out += "Closing running total: " + bytes_text(user.closing) + "\n";
  return out;
}

// A JSON string: as it stands when it needs no escape, as nlohmann
// escapes it when it does (bytes that are no UTF-8 become U+FFFD).
std::string json_string(std::string_view text) {
  // The test holds whether char is signed or not: a byte of 0x80 or more is negative and fails the
  // first comparison, or is large and fails the second. Such bytes, control characters, quotes and
  // backslashes go to nlohmann; an empty text counts as plain and gives two quotes.
  bool plain = std::all_of(text.begin(), text.end(),
                           [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (plain) return "\"" + std::string(text) + "\"";
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The members of one object, `indent` blanks in, as nlohmann's dump(2)
// lays them out: each value already JSON.
struct Member {
  // The key is written between quotes without escaping, so it must be a text that needs none; the
  // callers pass literals.
  std::string_view key;
  std::string value;
};
std::string object_text(const std::vector<Member>& members, std::size_t indent) {
  // The opening brace gets no blanks, because the caller has already written what stands before
  // it. With an indent of 4 the members stand 6 blanks in and the closing brace 4.
  std::string inner(indent + 2, ' ');
  std::string out = "{\n";
  for (std::size_t k = 0; k < members.size(); ++k) {
    out += inner + "\"" + std::string(members[k].key) + "\": " + members[k].value;
    out += k + 1 < members.size() ? ",\n" : "\n";
  }
  return out + std::string(indent, ' ') + "}";
}

std::string number(int64_t value) {
  return std::to_string(value);
}

// The output handed on in pieces of some 64 KiB as it is made: a year's
// statements are megabytes, and are never held whole.
class Pieces {
 public:
  // The sink is kept by reference and must outlive this object; each writer makes its Pieces as a
  // local and is done with it before it returns.
  explicit Pieces(const report::OutputSink& sink) : sink_(sink) {}
  // Callers append to the buffer directly. An offset into it means nothing after
  // pass_on_when_large(), which may have emptied it.
  std::string& text() { return text_; }
  // After each user's part, or each mail's.
  void pass_on_when_large() {
    // The size is a threshold and not a limit: the check comes after a part is appended, so a
    // piece is as long as that part made it. In the text and HTML forms one user's whole part can
    // go out as one piece.
    constexpr std::size_t kPiece = 64 * 1024;
    if (text_.size() >= kPiece) pass_on();
  }
  // False when a piece could not be written; nothing is handed on after that.
  bool finish() {
    // What is left below the threshold goes out here. No destructor does it, so a writer that
    // returned without finish() would lose the end of its output.
    pass_on();
    return written_;
  }

 private:
  void pass_on() {
    // Once the sink has returned false, written_ stays false and the sink is not called again, so
    // no later piece can follow a gap. An empty buffer is not handed on either.
    if (written_ && !text_.empty()) written_ = sink_(text_);
    // The buffer is emptied after a failure too: the writers run their loops to the end, and the
    // text would otherwise pile up in memory.
    text_.clear();
  }
  const report::OutputSink& sink_;
  std::string text_;
  bool written_ = true;
};

// The JSON strings of the sites and senders, each made once: a year's
// mails name few of them many times over.
class JsonNames {
 public:
  explicit JsonNames(const report::FieldText& text) : text_(text) {}
  const std::string& of(std::string_view name) {
    // The map's keys are views of the caller's bytes, so those must stay in place as long as this
    // object lives; here they belong to the statement, which outlasts it. The returned reference
    // stays good when more names are added, since an unordered_map does not move its elements as
    // it grows.
    auto [found, added] = texts_.try_emplace(name);
    if (added) found->second = json_string(text_.utf8(name));
    return found->second;
  }

 private:
  const report::FieldText& text_;
  std::unordered_map<std::string_view, std::string> texts_;
};

void append_number(std::string& out, int64_t value) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion always fits
  // and the error needs no look. to_chars() writes no closing zero; `end` marks where the digits
  // stop.
  std::array<char, 24> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), end);
}

// One mail as object_text() lays it out, `indent` blanks in, written
// straight into `out`: a year's statement holds hundreds of thousands.
void append_mail(std::string& out, const StatementMail& mail, JsonNames& names,
                 std::string_view indent, std::string_view inner) {
  // The caller passes both runs of blanks ready made, so none is built for each mail. `inner` has
  // to be two blanks longer than `indent` for the layout to match object_text().
  auto key = [&out, inner](std::string_view name) {
    out += inner;
    out += '"';
    out += name;
    out += "\": ";
  };
  out += "{\n";
  key("date");
  out += json_string(iso_or_empty(mail.at));
  out += ",\n";
  key("site");
  out += names.of(mail.site);
  out += ",\n";
  key("sender");
  out += names.of(mail.sender);
  out += ",\n";
  key("bytes");
  append_number(out, mail.bytes);
  out += ",\n";
  key("ferr");
  out += mail.ferr ? "true" : "false";
  out += ",\n";
  key("charge");
  // The charge is a whole number of smallest units; the statement's "decimals" member tells how to
  // read it, so 5 with two decimals is 0.05.
  append_number(out, mail.charge);
  out += "\n";
  out += indent;
  out += '}';
}

// The user's mails as a JSON array, `indent` blanks in, handed on in
// pieces: a year's statement holds hundreds of thousands, of a few users.
void append_mails(Pieces& out, const UserStatement& user, JsonNames& names, std::size_t indent) {
  // An empty array is written on one line, as dump(2) does it; the loop below would leave a line
  // break between the brackets.
  if (user.mails.empty()) {
    out.text() += "[]";
    return;
  }
  out.text() += "[\n";
  // For the indent of 6 that append_user() passes, each mail's braces stand 8 blanks in, its
  // members 10, and the closing bracket 6.
  std::string object_indent(indent + 2, ' ');
  std::string inner(indent + 4, ' ');
  for (std::size_t k = 0; k < user.mails.size(); ++k) {
    out.text() += object_indent;
    append_mail(out.text(), user.mails[k], names, object_indent, inner);
    out.text() += k + 1 < user.mails.size() ? ",\n" : "\n";
    // The check stands inside the loop, so one user with very many mails goes out in many pieces.
    out.pass_on_when_large();
  }
  out.text() += std::string(indent, ' ') + "]";
}

// One user's statement, four blanks in, its mails in the place of "@".
void append_user(Pieces& out, const UserStatement& user, const report::FieldText& text,
                 JsonNames& names) {
  constexpr std::size_t kIndent = 4;
  std::string shape = object_text({{"user", json_string(text.utf8(user.user))},
                                   {"opening", number(user.opening)},
                                   {"mails", "@"},
                                   {"messages", number(user.period.messages)},
                                   {"bytes", number(user.period.bytes)},
                                   {"bytes_charge", number(user.charge.bytes_charge)},
                                   {"messages_charge", number(user.charge.messages_charge)},
                                   {"minimum_added", number(user.charge.minimum_added)},
                                   {"charge", number(user.charge.charge)},
                                   {"closing", number(user.closing)}},
                                  kIndent);
  // The searched text is ten characters long and the "@" is its last, at offset 9. A user's name
  // cannot produce a match, because json_string() puts a backslash before each quote within it.
  std::size_t place = shape.find("\"mails\": @") + 9;
  out.text().append(shape, 0, place);
  append_mails(out, user, names, kIndent + 2);
  // The rest of the object follows from behind the "@", with the comma after the mails and the
  // totals.
  out.text().append(shape, place + 1);
}

std::string optional_day(const std::optional<report::Day>& day) {
  return day ? report::iso_day(*day) : std::string();
}

// The class names are shared with user_page(). On a narrow screen the header row is hidden and the
// cells are placed by class, so bytes and charge show their data-label instead. In print each
// section starts a new page. The raw string ends at the first closing parenthesis directly
// followed by a quote, so the blank after attr(data-label) must stay.
constexpr std::string_view kPageStyle = R"(
body{font:15px/1.45 system-ui,sans-serif;color:#111;background:#f4f4f4;margin:0;padding:1rem}
.page{background:#fff;max-width:52rem;margin:0 auto 1.5rem;padding:1.5rem 2rem;box-shadow:0 1px 3px #0003}
.page header{display:flex;flex-wrap:wrap;justify-content:space-between;align-items:baseline;gap:0 2rem;border-bottom:2px solid #111;margin-bottom:1rem}
h1{font-size:1.4rem;margin:0 0 .3rem}
.board{font-weight:600}
table{border-collapse:collapse;width:100%;margin:.8rem 0}
th,td{padding:.25rem .5rem;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}
th{border-bottom:1px solid #111}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.s{overflow-wrap:anywhere}
td.date{white-space:nowrap;font-variant-numeric:tabular-nums}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.2rem 1rem;margin:.5rem 0}
dt{font-weight:600}
dd{margin:0;font-variant-numeric:tabular-nums}
.total{font-size:1.1rem}
.note{color:#444;font-size:.9rem}
.wrap{overflow-x:auto}
@media screen and (max-width:40rem){
  body{padding:.5rem}
  .page{padding:1rem}
  thead{display:none}
  table,tbody{display:block}
  tr{display:grid;grid-template-columns:1fr auto;gap:0 1rem;border-bottom:1px solid #ddd;padding:.3rem 0}
  td{border:0;padding:0}
  td.date{grid-area:1/1}
  td.charge{grid-area:1/2}
  td.site{grid-area:2/1}
  td.bytes{grid-area:2/2}
  td.sender{grid-area:3/1/4/3}
  td.bytes::before,td.charge::before{content:attr(data-label) " ";color:#555}
  td[colspan]{grid-area:1/1/2/3}
}
@media print{
  @page{size:A4;margin:15mm}
  body{background:#fff;padding:0;font-size:11pt}
  .page{box-shadow:none;max-width:none;margin:0;padding:0;break-after:page;page-break-after:always}
  .page:last-child{break-after:auto;page-break-after:auto}
  .wrap{overflow:visible}
  thead{display:table-header-group}
  tr{break-inside:avoid;page-break-inside:avoid}
}
)";

// `attributes` as written, e.g. class="n".
std::string cell(std::string_view tag, std::string_view attributes, const std::string& content) {
  // Only the content is escaped here. Callers pass it as plain text, since text already escaped
  // would be escaped twice, and must themselves escape whatever they put into the attributes.
  std::string open =
      "<" + std::string(tag) + (attributes.empty() ? "" : " " + std::string(attributes)) + ">";
  return open + report::escaped(content) + "</" + std::string(tag) + ">";
}

std::string term(std::string_view name, const std::string& value, std::string_view cls = "") {
  return "<dt>" + std::string(name) + "</dt>" +
         cell("dd", cls.empty() ? "" : "class=\"" + std::string(cls) + "\"", value);
}

std::string user_page(const Statement& statement, const UserStatement& user,
                      const report::FieldText& text) {
  std::string page =
      "<section class=\"page\">\n<header><h1>Statement of " +
      report::escaped(text.utf8(user.user)) + "</h1><p>" +
      (statement.board.empty()
           ? std::string()
           : "<span class=\"board\">" + report::escaped(statement.board) + "</span> · ") +
      "<span class=\"period\">" + report::escaped(period_text(statement)) +
      "</span></p></header>\n";
  page += "<dl>" + term("Prices", prices_text(statement, user.prices)) +
          term("Opening running total", bytes_text(user.opening)) + "</dl>\n";
  page +=
      "<div class=\"wrap\"><table><thead><tr><th>Date</th><th>Site</th><th>Sender</th>"
      "<th class=\"n\">Bytes</th><th class=\"n\">Charge (" +
      report::escaped(statement.currency) + ")</th></tr></thead><tbody>\n";
  // The currency goes into an attribute, which cell() writes as it stands, so it is escaped here;
  // one label serves all the rows.
  const std::string currency_label =
      "class=\"charge n\" data-label=\"" + report::escaped(statement.currency) + "\"";
  for (const StatementMail& mail : user.mails) {
    page += "<tr>" + cell("td", "class=\"date\"", date_text(mail.at)) +
            cell("td", "class=\"site s\"", text.utf8(mail.site)) +
            cell("td", "class=\"sender s\"",
                 text.utf8(mail.sender) + (mail.ferr ? " (not measured)" : "")) +
            cell("td", "class=\"bytes n\" data-label=\"Bytes\"", report::thousands(mail.bytes)) +
            cell("td", currency_label, money(statement, mail.charge)) + "</tr>\n";
  }
  // The span equals the five columns of the header row; the style sheet also has a rule for such a
  // cell on narrow screens.
  if (user.mails.empty()) page += "<tr><td colspan=\"5\">No mail in this period.</td></tr>\n";
  page += "</tbody></table></div>\n<dl>";
  page +=
      term("Period", messages_text(user.period.messages) + ", " + bytes_text(user.period.bytes));
  page += term("Charge", charge_text(statement, user), "total");
  page += term("Closing running total", bytes_text(user.closing));
  page += "</dl>\n";
  // Each user's page carries the note itself, as the pages are printed apart; the text form has it
  // once, at the end.
  if (statement.rounded_per_period) {
    page += cell("p", "class=\"note\"", std::string(kPerPeriodNote)) + "\n";
  }
  return page + "</section>\n";
}

}  // namespace

bool write_statement_text(const Statement& statement, const report::FieldText& text,
                          const report::OutputSink& sink) {
  Pieces out(sink);
  if (statement.users.empty())
    out.text() = "No mail to a local user in " + heading_text(statement) + ".\n";
  for (std::size_t k = 0; k < statement.users.size(); ++k) {
    // A blank line parts one user's statement from the next; there is none before the first.
    out.text() += (k == 0 ? "" : "\n") + user_text(statement, statement.users[k], text);
    out.pass_on_when_large();
  }
  if (statement.rounded_per_period) out.text() += "\n" + std::string(kPerPeriodNote) + "\n";
  return out.finish();
}

bool write_statement_csv(const Statement& statement, const report::FieldText& text,
                         const report::OutputSink& sink) {
  Pieces out(sink);
  // The header goes out even when there are no users, so an empty statement is still a CSV with
  // named columns. A user without mails adds no record.
  out.text() =
      csv_record({"user", "date", "site", "sender", "bytes", "ferr", "charge", "currency"});
  // One flag for each column of the record, true for bytes and charge; it has to follow any change
  // in the order of the columns.
  const std::vector<bool> numbers = {false, false, false, false, true, false, true, false};
  for (const UserStatement& user : statement.users) {
    for (const StatementMail& mail : user.mails) {
      out.text() +=
          csv_record({text.utf8(user.user), iso_or_empty(mail.at), text.utf8(mail.site),
                      text.utf8(mail.sender), std::to_string(mail.bytes), mail.ferr ? "yes" : "no",
                      money(statement, mail.charge), statement.currency},
                     numbers);
      out.pass_on_when_large();
    }
  }
  return out.finish();
}

bool write_statement_json(const Statement& statement, const report::FieldText& text,
                          const report::OutputSink& sink) {
  // The period is laid out first, with an indent of 2, because it becomes a ready value inside the
  // outer object, whose members stand 2 blanks in.
  std::string period = object_text({{"name", json_string(period_text(statement))},
                                    {"since", json_string(optional_day(statement.range.since))},
                                    {"until", json_string(optional_day(statement.range.until))}},
                                   2);
  std::string shape =
      object_text({{"log", json_string(statement.log)},
                   {"board", json_string(statement.board)},
                   {"period", period},
                   {"currency", json_string(statement.currency)},
                   {"decimals", number(statement.decimals)},
                   {"bytes_priced_per", statement.rounded_per_period ? "\"period\"" : "\"mail\""},
                   {"users", "@"}},
                  0);
  // The users stand in the place of "@".
  std::size_t place = shape.find("\"users\": @") + 9;
  Pieces out(sink);
  JsonNames names(text);
  out.text() = shape.substr(0, place);
  if (statement.users.empty()) out.text() += "[]";
  for (std::size_t k = 0; k < statement.users.size(); ++k) {
    // Each user's object starts 4 blanks in, which must agree with kIndent in append_user(). The
    // first user opens the array, the later ones bring the comma for the one before, and the last
    // closes the bracket.
    out.text() += k == 0 ? "[\n    " : ",\n    ";
    append_user(out, statement.users[k], text, names);
    if (k + 1 == statement.users.size()) out.text() += "\n  ]";
    out.pass_on_when_large();
  }
  out.text() += shape.substr(place + 1) + "\n";
  return out.finish();
}

bool write_statement_html(const Statement& statement, const report::FieldText& text,
                          const report::OutputSink& sink) {
  std::string title = "Statements: " + heading_text(statement);
  Pieces out(sink);
  // The policy lets the page load nothing and run no script; 'unsafe-inline' for styles is what
  // allows the style block below to work.
  out.text() =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
      "<title>" +
      report::escaped(title) + "</title>\n<style>" + std::string(kPageStyle) +
      "</style>\n</head>\n<body>\n";
  for (const UserStatement& user : statement.users) {
    out.text() += user_page(statement, user, text);
    out.pass_on_when_large();
  }
  // The title has the board and the period in it, so the page for an empty statement still says
  // what it covers.
  if (statement.users.empty()) {
    out.text() += "<section class=\"page\"><header><h1>" + report::escaped(title) +
                  "</h1></header><p>No mail to a local user in this period.</p></section>\n";
  }
  out.text() += "</body>\n</html>\n";
  return out.finish();
}

}  // namespace talmail::billing
