/*
 * Checks the log-line parsers of maillog/log_line.h against tables of lines and the parts expected
 * from them. The first table covers get_amount_line(), which yields a user and an amount from
 * record and Total lines. The second runs each record line through record_parts() and
 * written_record_parts(): the first must give the expected parts for every row, the second must
 * accept just the rows marked `written` and then agree. Many rows plant a marker such as ", Len: "
 * inside another field, to pin down which occurrence counts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "maillog/log_line.h"

namespace {

// `named` is the expected return value; `user` and `amount` are compared only when it is true.
struct AmountCase {
  const char* what;
  std::string line;
  bool named;
  std::string user;
  int64_t amount;
};

// Defined ahead of the tables because their strings are built from it at start-up, in order of
// definition. It is 17 characters long, and the rows with odd stamps below keep to that width.
const std::string kStamp = "05-Mar-1994 09:12";

// A record line takes its amount from the last ", Len: " and a Total line from ", Sum: "; the
// other marker counts for nothing, and a missing one gives 0. So "From: x, Len: 99999, Len: 12"
// yields 12. The user ends at the first comma and loses trailing blanks, but a name of blanks only
// keeps one: of the four blanks in "To:    ," the first belongs to the marker and the other three
// shrink to " ".
const AmountCase kAmounts[] = {
    {"record line", kStamp + " Site: hub, To: anna, From: hub!karl, Len: 1830", true, "anna", 1830},
    {"Total line", "Total:   To: anna, Sum: 1830", true, "anna", 1830},
    {"FERR record", kStamp + " Site: hub, To: anna, From: FERR, Len: 0", true, "anna", 0},
    {"Len: without its comma", kStamp + " Site: hub, To: anna, From: xLen: 5", true, "anna", 0},
    {"record line without Len", kStamp + " Site: hub, To: anna, From: karl", true, "anna", 0},
    {"Total line without Sum", "Total:   To: anna, Len: 5", true, "anna", 0},
    {"Total line without comma", "Total:   To: anna", true, "anna", 0},
    {"sender forging a length", kStamp + " Site: hub, To: anna, From: x, Len: 99999, Len: 12", true,
     "anna", 12},
    {"recipient forging a length", kStamp + " Site: hub, To: anna, Len: 99999, From: x, Len: 12",
     true, "anna", 12},
    {"recipient forging a sum", kStamp + " Site: hub, To: anna, Sum: 99999, From: x, Len: 12", true,
     "anna", 12},
    {"sender forging a sum", kStamp + " Site: hub, To: anna, From: x, Sum: 99999, Len: 12", true,
     "anna", 12},
    {"recipient holding Total:", kStamp + " Site: hub, To: Total:x, From: y, Len: 7", true,
     "Total:x", 7},
    {"user name holding Sum: ", "Total:   To: a, Sum: 99999, Sum: 12", true, "a", 12},
    {"user name holding Len: ", "Total:   To: a, Len: 99999, Sum: 12", true, "a", 12},
    {"trailing blanks removed", kStamp + " Site: hub, To: anna  , From: x, Len: 3", true, "anna",
     3},
    {"leading blank kept", kStamp + " Site: hub, To:  anna, From: x, Len: 3", true, " anna", 3},
    {"blanks only keep one", "Total:   To:    , Sum: 4", true, " ", 4},
    {"empty user", "Total:   To: , Sum: 4", true, "", 4},
    {"beyond 32 bits", kStamp + " Site: hub, To: anna, From: x, Len: 5000000000", true, "anna",
     5000000000},
    {"sum beyond 32 bits", "Total:   To: anna, Sum: 9999999999", true, "anna", 9999999999},
    {"no To: with its blank", kStamp + " Site: hub, To:anna, From: x, Len: 3", false, "", 0},
};

TEST(AmountLine, Table) {
  for (const AmountCase& c : kAmounts) {
    SCOPED_TRACE(c.what);
    // No row expects "before" or -1, so a call that returns true without setting both results
    // fails the comparisons.
    std::string user = "before";
    int64_t amount = -1;
    EXPECT_EQ(talmail::get_amount_line(c.line, user, amount), c.named);
    // What the call leaves in `user` and `amount` for an unnamed line is not checked.
    if (!c.named) continue;
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(amount, c.amount);
  }
}

// The parts of record lines, by the general rules and by the one pass for
// the shape TALMAIL writes, which must take that shape and leave every line
// it could misread to the general rules: also a sender with a comma and a
// length of other bytes than digits, which the reader of stored lines
// leaves to them as well.
struct PartsCase {
  const char* what;
  std::string line;
  bool written;  // the one pass takes it
  std::string stamp, site, user, sender;
  int64_t amount;
  // Rows leave this out unless the line names no user, as in the last one.
  bool named = true;
};

const std::string kRest = ", From: hub!karl, Len: 3";

// By the general rules the site and the user start after the first "Site: " and "To: " in the
// whole line, stamp included, and the sender runs from the first ", From: " to the last ", Len: ".
// So "From: a, From: b, Len: 9, Len: 12" gives the sender "a, From: b, Len: 9" and the amount 12,
// and a site "xTo: y" makes the user "y". The stamp is the first 17 characters, which is why the
// short one keeps a blank at its end. "Tandem" shows that the one pass may refuse a line that the
// general rules read without trouble.
const PartsCase kParts[] = {
    {"as written", kStamp + " Site: hub, To: anna" + kRest, true, kStamp, "hub", "anna", "hub!karl",
     3},
    {"FERR record", kStamp + " Site: hub, To: anna, From: FERR, Len: 0", true, kStamp, "hub",
     "anna", "FERR", 0},
    {"a stamp of September", "05-Sep-1994 09:12 Site: hub, To: anna" + kRest, true,
     "05-Sep-1994 09:12", "hub", "anna", "hub!karl", 3},
    {"sender holding , Len: and , From: ",
     kStamp + " Site: hub, To: anna, From: a, From: b, Len: 9, Len: 12", false, kStamp, "hub",
     "anna", "a, From: b, Len: 9", 12},
    {"trailing blanks of the user", kStamp + " Site: hub, To: anna  " + kRest, true, kStamp, "hub",
     "anna", "hub!karl", 3},
    {"empty user and site", kStamp + " Site: , To: " + kRest, true, kStamp, "", "", "hub!karl", 3},
    {"a length of no digits", kStamp + " Site: hub, To: anna, From: x, Len: many", false, kStamp,
     "hub", "anna", "x", 0},
    {"a negative length", kStamp + " Site: hub, To: anna, From: x, Len: -5", false, kStamp, "hub",
     "anna", "x", -5},
    {"site holding a comma", kStamp + " Site: a,b, To: anna" + kRest, false, kStamp, "a,b", "anna",
     "hub!karl", 3},
    {"site holding To: ", kStamp + " Site: xTo: y, To: anna" + kRest, false, kStamp, "xTo: y", "y",
     "hub!karl", 3},
    {"site holding , From: ", kStamp + " Site: a, From: b, To: anna" + kRest, false, kStamp,
     "a, From: b", "anna", "b, To: anna, From: hub!karl", 3},
    {"a site with a capital T", kStamp + " Site: Tandem, To: anna" + kRest, false, kStamp, "Tandem",
     "anna", "hub!karl", 3},
    {"recipient holding , Len: ", kStamp + " Site: hub, To: anna, Len: 99, From: x, Len: 12", false,
     kStamp, "hub", "anna", "x", 12},
    {"stamp holding To: ", "To: 1994 09:12:00 Site: hub, To: anna" + kRest, false,
     "To: 1994 09:12:00", "hub", "1994 09:12:00 Site: hub", "hub!karl", 3},
    {"stamp holding Site: ", "ab Site: cdefghij Site: hub, To: anna" + kRest, false,
     "ab Site: cdefghij", "cdefghij Site: hub", "anna", "hub!karl", 3},
    {"stamp holding a comma", "05,Mar-1994 09:12 Site: hub, To: anna" + kRest, false,
     "05,Mar-1994 09:12", "hub", "anna", "hub!karl", 3},
    {"short stamp", "05-Mar-1994 9:12 Site: hub, To: anna" + kRest, false, "05-Mar-1994 9:12 ",
     "hub", "anna", "hub!karl", 3},
    {"no , Len: ", kStamp + " Site: hub, To: anna, From: x", false, kStamp, "hub", "anna", "", 0},
    {"no , From: ", kStamp + " Site: hub, To: anna, Len: 4", false, kStamp, "hub", "anna", "", 4},
    {"no To: with its blank", kStamp + " Site: hub, To:anna" + kRest, false, kStamp, "", "",
     "hub!karl", 3, false},
};

// One string for all the parts lets a failed comparison show the whole record, such as
// "05-Mar-1994 09:12|hub|anna|hub!karl|3|named".
std::string shown(const talmail::RecordParts& parts) {
  return std::string(parts.stamp) + "|" + std::string(parts.site) + "|" + std::string(parts.user) +
         "|" + std::string(parts.sender) + "|" + std::to_string(parts.amount) +
         (parts.named ? "|named" : "|unnamed");
}

TEST(RecordParts, Table) {
  for (const PartsCase& c : kParts) {
    SCOPED_TRACE(c.what);
    // A row that is no record line is a mistake in the table and ends the test here; the checks
    // below only report and go on.
    ASSERT_TRUE(talmail::is_record_line(c.line));
    talmail::RecordParts expected{c.stamp, c.site, c.user, c.sender, c.amount, c.named};
    EXPECT_EQ(shown(talmail::record_parts(c.line)), shown(expected));
    talmail::RecordParts written;
    EXPECT_EQ(talmail::written_record_parts(c.line, written), c.written);
    // After a refusal the contents of `written` are left unchecked.
    if (c.written) {
      EXPECT_EQ(shown(written), shown(expected));
    }
  }
}

// Lines of the written shape that are no record lines.
TEST(RecordParts, OnePassTakesNoOtherLine) {
  // Both openings are padded to the 17 characters of a stamp, so " Site: " stands in the column
  // where a record line has it and only the opening word can give the line away.
  for (const std::string& line : {"Amount:__________ Site: hub, To: anna" + kRest,
                                  "Total:___________ Site: hub, To: anna" + kRest}) {
    SCOPED_TRACE(line);
    talmail::RecordParts parts;
    EXPECT_FALSE(talmail::written_record_parts(line, parts));
  }
}

}  // namespace
