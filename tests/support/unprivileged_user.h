// Code of a test run as a user without the privileges of root.  Header-only,
// like the other fixtures.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

namespace testing_support {

// Switches the effective user to one without the privileges of root, so that
// a directory's permissions really hold; back to root when it goes.
class UnprivilegedUser {
 public:
  UnprivilegedUser() : switched_(::seteuid(kNobody) == 0) {}
  ~UnprivilegedUser() {
    if (switched_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }
  UnprivilegedUser(const UnprivilegedUser&) = delete;
  UnprivilegedUser& operator=(const UnprivilegedUser&) = delete;
  bool switched() const { return switched_; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool switched_;
};

}  // namespace testing_support
