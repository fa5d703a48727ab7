#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "maillog/log_line.h"

namespace {

struct AmountCase {
  const char* what;
  std::string line;
  bool named;
  std::string user;
  int64_t amount;
};

const std::string kStamp = "05-Mar-1994 09:12";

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
    std::string user = "before";
    int64_t amount = -1;
    EXPECT_EQ(talmail::get_amount_line(c.line, user, amount), c.named);
    if (!c.named) continue;
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(amount, c.amount);
  }
}

}  // namespace
