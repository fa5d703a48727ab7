// The output formats: CSV quoting, the JSON schema and its field names, and
// HTML that keeps whatever a field holds as text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/csv.h"
#include "report/formats.h"
#include "support/report_support.h"
#include "support/run_fixture.h"

using namespace testing_support;
using talmail::report::FieldText;
using talmail::report::Section;

namespace {

using Json = nlohmann::ordered_json;

// Copies the library's list of sections into a vector in that list's order, so a test that renders
// the whole report also depends on the order of kAllSections.
std::vector<Section> all_sections() {
  return {std::begin(talmail::report::kAllSections), std::end(talmail::report::kAllSections)};
}

TEST(ReportCsv, QuotesAsRfc4180) {
  struct QuoteCase {
    const char* what;
    std::string sender;
    std::string row;
  };
  const QuoteCase cases[] = {
      {"plain", "karl@hub", "karl@hub,1,12\r\n"},
      {"comma", "Moser, Karl", "\"Moser, Karl\",1,12\r\n"},
      {"quotes doubled", "\"Dr.\" Pohl", "\"\"\"Dr.\"\" Pohl\",1,12\r\n"},
      {"carriage return",
       "a\x0d"
       "b",
       "ab,1,12\r\n"},  // the reader drops every CR
      {"semicolon and blanks stay", " a; b ", " a; b ,1,12\r\n"},
      {"tab first, as a formula", "\t=1+2", "'\t=1+2,1,12\r\n"},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto report = report_of(crlf(record_text("anna", 12, c.sender)));
    EXPECT_EQ(talmail::report::csv_report(report, Section::kSenders, FieldText()),
              "sender,messages,bytes\r\n" + c.row);
  }
}

// Every text that a spreadsheet would run gets its leading ', CR first
// too, which no log line brings (the reader drops it) but which stays
// quoted as a line break.
TEST(ReportCsv, FieldsStartNoFormula) {
  struct FieldCase {
    const char* what;
    std::string text;
    std::string field;
  };
  const FieldCase cases[] = {
      {"equals", "=HYPERLINK(2)", "'=HYPERLINK(2)"},
      {"plus", "+x", "'+x"},
      {"minus", "-anna", "'-anna"},
      {"at", "@site", "'@site"},
      {"tab", "\t=1+2", "'\t=1+2"},
      {"carriage return, quoted", "\r=1+2", "\"'\r=1+2\""},
      {"carriage return and a quote", "\r\"x\"", "\"'\r\"\"x\"\"\""},
      {"inside stays", "a=1\t", "a=1\t"},
      {"empty", "", ""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(talmail::csv_record({c.text}), c.field + "\r\n");
  }
}

TEST(ReportCsv, EmptyFieldsForNone) {
  // No summary block is given, so block_total and carried have no value and become empty fields,
  // not zeros. All 12 bytes count as pending, and the row ends in a comma because carried is the
  // last column.
  auto report = report_of(crlf(record_text("anna", 12)));
  EXPECT_EQ(talmail::report::csv_report(report, Section::kUsers, FieldText()),
            "user,messages,bytes,ferr,first,last,block_total,pending,carried\r\n"
            "anna,1,12,0,1994-03-05T09:12,1994-03-05T09:12,,12,\r\n");
}

// The members of each object, in order, and the kind of each value.
std::vector<std::string> shape(const Json& object) {
  // Order can be compared here because ordered_json keeps members as they were parsed; the default
  // nlohmann::json would sort them by key.
  std::vector<std::string> members;
  for (const auto& [key, value] : object.items())
    members.push_back(key + ":" + value.type_name());
  // type_name() says "number" for integers and floating-point values alike, so a test that cares
  // about the difference has to check it separately.
  return members;
}

TEST(ReportJson, FieldNamesAndTypes) {
  auto report = report_of(
      crlf(record_text("anna", 12) + block_text({{"anna", 12}}) + record_text("bob@far", 3)));
  Json json = Json::parse(talmail::report::json_report(report, all_sections(), FieldText()));
  using V = std::vector<std::string>;
  EXPECT_EQ(shape(json),
            (V{"schema:number", "log:string", "since:null", "until:null", "only_users:array",
               "only_sites:array", "today:null", "hours_by:string", "hours_by_arrival:number",
               "checked:object", "alerts:array", "overview:object", "users:array", "sites:array",
               "days:array", "months:array", "hours:array", "senders:array", "recipients:array"}));
  EXPECT_EQ(json["schema"], 4);
  EXPECT_EQ(shape(json["checked"]), (V{"over:string", "record_lines:number"}));
  EXPECT_EQ(json["hours_by"], "stamp");
  EXPECT_EQ(json["hours_by_arrival"], 0);
  EXPECT_EQ(shape(json["overview"]), (V{"records:number",
                                        "ferr:number",
                                        "bytes:number",
                                        "local_records:number",
                                        "local_bytes:number",
                                        "non_local_records:number",
                                        "non_local_bytes:number",
                                        "first:string",
                                        "last:string",
                                        "undated:number",
                                        "block_date:string",
                                        "block_users:number",
                                        "unparsed_lines:number",
                                        "mismatches:number",
                                        "this_month:string",
                                        "this_month_messages:number",
                                        "this_month_bytes:number",
                                        "last_month_messages:number",
                                        "last_month_bytes:number",
                                        "month_change_bytes:number"}));
  EXPECT_EQ(shape(json["users"][0]),
            (V{"user:string", "messages:number", "bytes:number", "ferr:number", "first:string",
               "last:string", "block_total:number", "pending:number", "carried:number"}));
  EXPECT_EQ(shape(json["sites"][0]), (V{"site:string", "messages:number", "bytes:number",
                                        "local_messages:number", "local_bytes:number"}));
  EXPECT_EQ(shape(json["days"][0]), (V{"day:string", "messages:number", "bytes:number"}));
  EXPECT_EQ(shape(json["months"][0]),
            (V{"month:string", "messages:number", "bytes:number", "bytes_change:null"}));
  EXPECT_EQ(shape(json["hours"][0]), (V{"hour:number", "messages:number", "bytes:number"}));
  EXPECT_EQ(json["hours"].size(), 24u);
  EXPECT_EQ(shape(json["senders"][0]), (V{"sender:string", "messages:number", "bytes:number"}));
  EXPECT_EQ(shape(json["recipients"][0]),
            (V{"recipient:string", "messages:number", "bytes:number"}));
  EXPECT_EQ(json["overview"]["first"], "1994-03-05T09:12");
  EXPECT_EQ(json["days"][0]["day"], "1994-03-05");
  EXPECT_EQ(json["months"][0]["month"], "1994-03");
  EXPECT_TRUE(json["overview"]["bytes"].is_number_integer());
}

TEST(ReportJson, NoneAsNull) {
  // "junk" is counted as an unparsed line. The second line has the form of a record but a day that
  // does not exist, so it counts as undated while its one byte still goes to anna and is pending.
  // With no dated record, first has nothing to hold and is null.
  auto report = report_of(crlf("junk\n31-Feb-1994 09:12 Site: a, To: anna, From: b, Len: 1\n"));
  Json json = Json::parse(talmail::report::json_report(report, all_sections(), FieldText()));
  EXPECT_TRUE(json["overview"]["first"].is_null());
  EXPECT_TRUE(json["overview"]["block_date"].is_null());
  EXPECT_EQ(json["overview"]["undated"], 1);
  EXPECT_EQ(json["overview"]["unparsed_lines"], 1);
  EXPECT_TRUE(json["users"][0]["block_total"].is_null());
  EXPECT_TRUE(json["users"][0]["carried"].is_null());
  EXPECT_EQ(json["users"][0]["pending"], 1);
}

TEST(ReportJson, CodePageToUtf8) {
  // "M\x81ller" is "Müller" in code page 437.
  auto report = report_of(crlf(record_text("anna", 1, "M\x81ller")));
  // Without a recoder the byte 0x81 cannot stand alone in UTF-8 and comes out as U+FFFD, the bytes
  // EF BF BD. With one it becomes the two bytes C3 BC. The report is the same in both renderings,
  // so recoding takes place in the writer and not in the tally.
  auto recoder = dos::Recoder::open("CP437", "UTF-8");
  ASSERT_TRUE(recoder);
  Json json = Json::parse(
      talmail::report::json_report(report, {Section::kSenders}, FieldText(std::move(*recoder))));
  EXPECT_EQ(json["senders"][0]["sender"], "M\xc3\xbcller");
  Json raw = Json::parse(talmail::report::json_report(report, {Section::kSenders}, FieldText()));
  EXPECT_EQ(raw["senders"][0]["sender"], "M\xef\xbf\xbdller");
}

// The writer lays the report out as nlohmann's dump(2) does, byte for
// byte, names that need escaping or are no UTF-8 included.
TEST(ReportJson, LaidOutAsTheLibraryDumpsIt) {
  // The fields gather what JSON writers differ on: a quote, a backslash, the control bytes 01, 09
  // and 1F, DEL, a code page byte, UTF-8 sequences that are cut short (C3 alone, E2 82 without its
  // third byte) and a negative length.
  auto report =
      report_of(crlf("junk\n" + record_text("an\"na", 1, "M\x81l\\ler\x01\x7f") +
                     "05-Mar-1994 09:13 Site: \xc3, To: bob\x1f, From: \t\xe2\x82, Len: -7\n"));
  for (bool code_page : {false, true}) {
    // The recoder is opened anew in each turn because FieldText takes it over by move.
    auto recoder = dos::Recoder::open("CP437", "UTF-8");
    ASSERT_TRUE(recoder);
    FieldText text = code_page ? FieldText(std::move(*recoder)) : FieldText();
    std::string written = talmail::report::json_report(report, all_sections(), text);
    // The report is compared with a dump of itself, so no expected text has to be kept. The parse
    // throws on invalid UTF-8, which means bad bytes must already be replaced, and ordered members
    // keep the dump in the writer's order. dump() ends without a line end, hence the added one.
    EXPECT_EQ(written, Json::parse(written).dump(2) + "\n");
  }
  // With no sections chosen the layout must still match, including whatever empty arrays the
  // header holds.
  std::string none = talmail::report::json_report(report, {}, FieldText());
  EXPECT_EQ(none, Json::parse(none).dump(2) + "\n");
}

// Senders of every length up to 20 with a byte that JSON escapes, and one
// that it does not, at every place.
talmail::report::Report special_senders() {
  talmail::report::Report report;
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::string_view special : {"\"", "\\", "\x01", "\x1f", "\xc3\xa9", " ", "~", "\x7f"}) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string name(length, 'n');
        name.replace(at, 1, special);
        report.senders.push_back({report.name_text.keep(name), {1, 1}});
      }
    }
  }
  return report;
}

// A byte that JSON escapes is found wherever it stands in a name, whatever
// the name's length; every other name is written as it stands.
TEST(ReportJson, EscapesWhatNeedsItAnywhereInAName) {
  talmail::report::Report report = special_senders();
  std::string written = talmail::report::json_report(report, {Section::kSenders}, FieldText());
  Json json = Json::parse(written);
  EXPECT_EQ(written, json.dump(2) + "\n");
  ASSERT_EQ(json["senders"].size(), report.senders.size());
  for (std::size_t k = 0; k < report.senders.size(); ++k)
    EXPECT_EQ(json["senders"][k]["sender"], report.senders[k].name);
}

// Handed on in pieces as it is made, the JSON is the same as whole; a piece
// ends only behind a row, and nothing is handed on after a piece fails.
TEST(ReportJson, PiecesMakeTheWholeReport) {
  talmail::report::Report report = special_senders();
  std::string whole = talmail::report::json_report(report, all_sections(), FieldText());
  std::vector<std::string> pieces;
  EXPECT_TRUE(talmail::report::write_json_report(report, all_sections(), FieldText(),
                                                 [&pieces](std::string_view piece) {
                                                   pieces.emplace_back(piece);
                                                   return true;
                                                 }));
  ASSERT_GT(pieces.size(), 1u);
  std::string joined;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    joined += pieces[k];
    if (k + 1 < pieces.size()) {
      EXPECT_TRUE(pieces[k].ends_with('}')) << k;
    }
  }
  EXPECT_EQ(joined, whole);

  int written = 0;
  EXPECT_FALSE(talmail::report::write_json_report(report, all_sections(), FieldText(),
                                                  [&written](std::string_view) {
                                                    ++written;
                                                    return false;
                                                  }));
  EXPECT_EQ(written, 1);
}

TEST(ReportHtml, FieldsStayText) {
  auto report = report_of(crlf(record_text("anna", 7, "<script>alert(1)</script>&\"'", "<b>hub")));
  std::string html = talmail::report::html_report(report, all_sections(), FieldText());
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&amp;&quot;&#39;"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;hub"), std::string::npos);
  EXPECT_NE(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; style-src 'unsafe-inline';"),
            std::string::npos);
  for (const char* outside : {"http:", "https:", "src=", "url("}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
  // Links lead only within the page: the line of contents.
  for (std::size_t at = html.find("href="); at != std::string::npos;
       at = html.find("href=", at + 1))
    EXPECT_EQ(html.compare(at, 7, "href=\"#"), 0) << html.substr(at, 40);
}

// Every bar, column and day carries its exact numbers in its title; every
// table has its heading and scrolls inside its card.
TEST(ReportHtml, ChartsAndTables) {
  // Two users at two sites on one day: 7 and 5 bytes, so the month and the day must both show 12
  // bytes and the hour 2 messages.
  auto report = report_of(crlf(record_text("anna", 7) + record_text("bert", 5, "x", "farmnet")));
  std::string html = talmail::report::html_report(report, all_sections(), FieldText());
  // Counts occurrences of a piece of markup. Most of the pieces end in the closing quote of the
  // class, so a longer class name would not be counted as the shorter one.
  auto count = [&html](const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = html.find(part); at != std::string::npos; at = html.find(part, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("<li class=\"bar\""), 4u);     // two users, two sites
  EXPECT_EQ(count("<g class=\"bar\""), 25u);     // one month, 24 hours
  EXPECT_EQ(count("<g class=\"day l4\""), 1u);   // one day, the busiest
  EXPECT_EQ(count("<rect class=\"l0\""), 364u);  // the rest of 1994
  // The users' bars measure bytes and the sites' bars messages, which is why the two titles use
  // different units.
  EXPECT_NE(html.find("title=\"anna: 7 bytes\""), std::string::npos);
  EXPECT_NE(html.find("title=\"farmnet: 1 messages\""), std::string::npos);
  EXPECT_NE(html.find("<title>1994-03: 12 bytes</title>"), std::string::npos);
  EXPECT_NE(html.find("<title>09:00: 2 messages</title>"), std::string::npos);
  EXPECT_NE(html.find("<title>1994-03-05: 12 bytes</title>"), std::string::npos);
  // Attention adds a heading but no table, so there is one more h2 than there are tables and
  // scroll boxes.
  EXPECT_EQ(count("<h2>"), 9u);  // Attention and each section
  EXPECT_EQ(count("<table"), 8u);
  EXPECT_EQ(count("<div class=\"scroll\""), 8u);
  EXPECT_EQ(count("<details>"), 0u);
  EXPECT_NE(html.find("<th scope=\"col\">Block total</th>"), std::string::npos);
}

// The header names the board and when the report was made: to the minute,
// or the day alone when the day was fixed.
TEST(ReportHtml, HeaderNamesBoardAndTime) {
  // With no board set the element is absent, not empty, and with only today set the time is the
  // day alone.
  auto report = report_of(crlf(record_text("anna", 7)));
  report.today = talmail::report::day_from(1994, 3, 6);
  std::string html = talmail::report::html_report(report, all_sections(), FieldText());
  EXPECT_EQ(html.find("class=\"board\""), std::string::npos);
  EXPECT_NE(html.find("<p class=\"made\">Made <time datetime=\"1994-03-06\">1994-03-06</time>"),
            std::string::npos);
  report.board = "elm<box>";
  // Minutes are counted from the same origin as days, so the day times 1440 plus 605 is 10:05 on
  // that day. today stays set, which shows that made takes precedence over it.
  report.made = talmail::report::Minute{*report.today} * 24 * 60 + 10 * 60 + 5;
  html = talmail::report::html_report(report, all_sections(), FieldText());
  EXPECT_NE(html.find("<p class=\"board\">elm&lt;box&gt;</p>"), std::string::npos);
  EXPECT_NE(html.find("<title>Mail log report: elm&lt;box&gt;, "), std::string::npos);
  EXPECT_NE(html.find("Made <time datetime=\"1994-03-06T10:05\">1994-03-06 10:05</time>"),
            std::string::npos);
}

// A log of a year and more: a calendar for each year with records, every
// month a column (those without records too), and the days' table only on
// demand.
TEST(ReportHtml, LongLogKeepsCalendar) {
  // The stamp starts with an 11-character date, so replacing those characters moves the second
  // record to the next year and leaves its time and fields alone.
  std::string late = record_text("anna", 7);
  late.replace(0, 11, "01-Apr-1995");
  auto report = report_of(crlf(record_text("anna", 7) + late));
  talmail::report::arrange(report, talmail::report::Order::kBytes);
  std::string html = talmail::report::html_report(report, all_sections(), FieldText());
  EXPECT_NE(html.find("<h3>1994</h3>"), std::string::npos);
  EXPECT_NE(html.find("<h3>1995</h3>"), std::string::npos);
  // July 1994 lies between the two records and has none of its own.
  EXPECT_NE(html.find("<title>1994-07: 0 bytes</title>"), std::string::npos);
  std::size_t days = html.find("<section id=\"section-days\">");
  std::size_t details = html.find("<details>\n<summary>The whole table (2 rows)</summary>");
  // This has to stop the test: with npos the later search from details + 1 would wrap to the start
  // of the page.
  ASSERT_NE(details, std::string::npos);
  // The order of the positions shows the nesting: the days section opens, then the details
  // element, then the table inside it.
  EXPECT_LT(days, details);
  EXPECT_LT(details, html.find("<table id=\"days\""));
  // Only the days: fourteen months still show as their table.
  EXPECT_EQ(html.find("<details>", details + 1), std::string::npos);
  // A table of one part of the report is shown whole.
  html = talmail::report::html_report(report, {Section::kDays}, FieldText());
  EXPECT_EQ(html.find("<details>"), std::string::npos);
}

// Every size a person reads, rounded or in whole bytes: the cells, a
// change, the rows left out, the pending alert, and the charts' values and
// scales.
TEST(ReportSizes, RoundedOrWholeBytesWhereverASizeIsShown) {
  struct SizesCase {
    talmail::report::Sizes sizes;
    std::vector<std::string> text;
    std::vector<std::string> html;
  };
  const SizesCase cases[] = {
      {talmail::report::Sizes::kRounded,
       {"  anna        1 1.9 MB", "  Bytes against last month                +1.9 MB\n",
        "1 more row of users left out: 1 message, 1.5 KB", "1.9 MB pending for 2 users"},
       {"title=\"2,000,000 bytes\">1.9 MB</td>", "<span class=\"value\">1.9 MB</span>",
        "<p class=\"scale\">highest 1.9 MB</p>", "(highest 1.9 MB)</p>", "1 message, 1.5 KB</p>",
        "1.9 MB pending for 2 users"}},
      {talmail::report::Sizes::kExact,
       {"  anna        1 2,000,000 B", "  Bytes against last month                +2,001,536 B\n",
        "1 more row of users left out: 1 message, 1,536 B", "2,001,536 B pending for 2 users"},
       {"title=\"2,000,000 bytes\">2,000,000 B</td>", "<span class=\"value\">2,000,000 B</span>",
        "<p class=\"scale\">highest 2,001,536 B</p>", "(highest 2,001,536 B)</p>",
        "1 message, 1,536 B</p>", "2,001,536 B pending for 2 users"}},
  };
  auto report = report_of(crlf(record_text("anna", 2000000) + record_text("bert", 1536)));
  talmail::report::arrange(report, talmail::report::Order::kBytes);
  report.today = talmail::report::day_from(1994, 3, 6);
  report.top = 1;
  for (const SizesCase& c : cases) {
    SCOPED_TRACE(c.sizes == talmail::report::Sizes::kExact ? "exact" : "rounded");
    report.sizes = c.sizes;
    std::string text = talmail::report::text_report(report, all_sections(), FieldText());
    std::string html = talmail::report::html_report(report, all_sections(), FieldText());
    for (const std::string& part : c.text)
      EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    for (const std::string& part : c.html)
      EXPECT_NE(html.find(part), std::string::npos) << part;
    if (c.sizes != talmail::report::Sizes::kExact) continue;
    for (const char* unit : {" KB", " MB"}) {
      EXPECT_EQ(text.find(unit), std::string::npos) << unit;
      EXPECT_EQ(html.find(unit), std::string::npos) << unit;
    }
  }
}

// A recipient whose name holds a blank, local or not, is named once however
// many records it has, in text, HTML and JSON alike; a filter that leaves
// its records out leaves it out too.
TEST(ReportAttention, NamesEveryRecipientWithABlankOnce) {
  const std::string batched = "(anna@larch.uucp) (dora@larch.uucp)";
  const std::string log =
      crlf(record_text("anna dora", 3000) + record_text("anna", 5) + record_text(batched, 170) +
           record_text("anna dora", 100) + block_text({{"anna", 5}, {"anna dora", 3100}}));
  const std::string alert =
      "2 recipients with a blank in the name, 3.2 KB (probably several recipients of one batched "
      "job counted as one): " +
      batched + ", anna dora";
  auto report = report_of(log);
  report.width = 200;  // the alert's whole line
  std::string text = talmail::report::text_report(report, all_sections(), FieldText());
  EXPECT_NE(text.find("\nAttention\n  " + alert + "\n\nOverview\n"), std::string::npos) << text;
  std::string html = talmail::report::html_report(report, all_sections(), FieldText());
  EXPECT_NE(html.find("<ul>\n<li class=\"warning\" data-kind=\"blank\">" + alert + "</li>\n</ul>"),
            std::string::npos);
  Json json = Json::parse(talmail::report::json_report(report, {}, FieldText()));
  EXPECT_EQ(json["alerts"], Json::parse(R"([{"kind": "blank", "count": 2, "bytes": 3270,
                                            "rows": [")" +
                                        batched + R"(", "anna dora"]}])"));

  talmail::report::DateRange anna;
  anna.users = {"anna"};
  auto filtered = report_of(log, anna);
  EXPECT_TRUE(talmail::report::alerts_of(filtered).empty());
  EXPECT_NE(talmail::report::text_report(filtered, all_sections(), FieldText())
                .find("Attention\n  nothing needs attention\n"),
            std::string::npos);
}

TEST(ReportText, FlagsCarriedTotals) {
  auto report = report_of(crlf(record_text("anna", 7) + block_text({{"anna", 9}, {"bert", 0}})));
  report.width = 132;  // every column
  std::string text = talmail::report::text_report(report, {Section::kUsers}, FieldText());
  EXPECT_NE(text.find("  anna        1   7 B    0 1994-03-05 09:12 1994-03-05 09:12         "
                      "9 B     0 B    +2 B *\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  bert        0   0 B    0                -                -         "
                      "0 B     0 B     0 B\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("* carried is not 0"), std::string::npos);
}

}  // namespace
