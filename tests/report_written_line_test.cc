// The one pass over the stored bytes of a record line as TALMAIL writes it:
// the parts the general rules give, or nothing, for the general reader.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "maillog/log_line.h"
#include "report/written_line.h"

using talmail::RecordParts;
using talmail::report::written_line;

namespace {

constexpr std::string_view kLine =
    "05-Mar-1994 09:12 Site: site14, To: anna  , From: site05!bob@node.uucp, Len: 33381";

TEST(ReportWrittenLine, TakesTheLineWithItsEnd) {
  for (std::string_view end : {"\r\n", "\n"}) {
    std::string stored = std::string(kLine) + std::string(end) + "next";
    RecordParts parts;
    ASSERT_EQ(written_line(stored, parts), kLine.size() + end.size());
    EXPECT_EQ(parts, talmail::record_parts(kLine));
    EXPECT_EQ(parts.user, "anna");
    EXPECT_EQ(parts.sender, "site05!bob@node.uucp");
    EXPECT_EQ(parts.amount, 33381);
  }
}

TEST(ReportWrittenLine, LeavesEveryOtherShape) {
  const std::string lines[] = {
      std::string(kLine),             // no line end yet
      std::string(kLine) + "\r\r\n",  // another CR
      "05-Mar-1994 09:12 Site: siTe, To: a, From: b, Len: 1\n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, c, Len: 1\n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: 1 \n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: \n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: -1\n",
      "05-Mar-1994 09:12 Site: s, To: a, From: b, Len: 1234567890123456789\n",
      "05-Mar-1994 9:12 Site: s, To: a, From: b, Len: 1\n",
      "05-Mar-1994 09:12 Site: s, To: a\r, From: b, Len: 1\n",
      "Amount:________05-Mar-1994 09:13\n",
  };
  for (const std::string& line : lines) {
    RecordParts parts;
    EXPECT_EQ(written_line(line, parts), 0u) << line;
  }
}

}  // namespace
