// Names for the cases of a parameterised test, the fourth argument of
// INSTANTIATE_TEST_SUITE_P.  Without one a case is known by its index, and
// the name CTest gives it prints the case's value, pointers and all: a name
// that changes from build to build, which `ctest -R` and a history of
// results cannot follow.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace testing_support {

// A case's own `name` member.
struct CaseName {
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

// An fopen mode as a word: "r" Read, "w" Write, "a" Append, "a+" AppendRead.
// Any other stays as it is, and one that is no name stops GoogleTest.
inline std::string mode_name(std::string_view mode) {
  if (mode == "r") return "Read";
  if (mode == "w") return "Write";
  if (mode == "a") return "Append";
  if (mode == "a+") return "AppendRead";
  return std::string(mode);
}

// For a suite whose cases are fopen modes, or have one each as `mode`.
struct ModeName {
  std::string operator()(const testing::TestParamInfo<const char*>& info) const {
    return mode_name(info.param);
  }
  template <typename Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return mode_name(info.param.mode);
  }
};

}  // namespace testing_support
