#include "maillog/invariants.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/status.h"

namespace {

// A check that fails ends the process and says which invariant of the list
// in maillog/invariants.h broke.
TEST(Invariants, BrokenOneAbortsNamingItsNumber) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(talmail::check_invariant(3, [] { return false; }), "invariant 3 broken");
  talmail::check_invariant(3, [] { return true; });
}

// A read that fails inside a check says nothing of the invariant.
TEST(Invariants, UnreadableIsNoViolation) {
  EXPECT_TRUE(talmail::stored_unless_unreadable(std::string("a"), "a"));
  EXPECT_FALSE(talmail::stored_unless_unreadable(std::string("b"), "a"));
  EXPECT_TRUE(talmail::stored_unless_unreadable(dos::Status(EIO, "reading the note", ""), "a"));
}

}  // namespace
