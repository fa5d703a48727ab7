// What each spool layout answers, as a table: a question answered wrong for
// one layout sends the run, queue or check down the other layout's way.
#include "spool/layout_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using talmail::JobNames;
using talmail::LayoutKind;
using talmail::SpoolLayout;

struct LayoutAnswers {
  LayoutKind kind;
  std::string_view name;
  JobNames job_names;
  bool knows_its_systems;
  bool site_may_be_absent;
  bool work_lists_on_disk;
  bool notes_counted_jobs;
  bool unreadable_mail_waits;
  bool delivered_by_uuxqt;
  bool goes_without_saying;
};

const LayoutAnswers kAnswers[] = {
    {LayoutKind::kBoard, "board", JobNames::kDos, false, false, true, false, false, false, true},
    {LayoutKind::kTaylor, "taylor", JobNames::kExact, true, true, false, true, true, true, false},
};

TEST(SpoolLayout, EachLayoutAnswersAsItKeepsItsJobs) {
  for (const LayoutAnswers& expected : kAnswers) {
    SCOPED_TRACE(std::string(expected.name));
    const SpoolLayout& layout = talmail::spool_layout(expected.kind);
    EXPECT_EQ(layout.name(), expected.name);
    EXPECT_EQ(talmail::layout_name(expected.kind), expected.name);
    EXPECT_EQ(layout.job_names(), expected.job_names);
    EXPECT_EQ(layout.knows_its_systems(), expected.knows_its_systems);
    EXPECT_EQ(layout.site_may_be_absent(), expected.site_may_be_absent);
    EXPECT_EQ(layout.work_lists_on_disk(), expected.work_lists_on_disk);
    EXPECT_EQ(layout.notes_counted_jobs(), expected.notes_counted_jobs);
    EXPECT_EQ(layout.unreadable_mail_waits(), expected.unreadable_mail_waits);
    EXPECT_EQ(layout.delivered_by_uuxqt(), expected.delivered_by_uuxqt);
    EXPECT_EQ(layout.goes_without_saying(), expected.goes_without_saying);
  }
}

// Its name reads back as itself, and the layout it may be mistaken for is
// another one.
TEST(SpoolLayout, EachLayoutIsNamedByItsOwnName) {
  for (const LayoutAnswers& expected : kAnswers) {
    SCOPED_TRACE(std::string(expected.name));
    EXPECT_EQ(talmail::layout_named(expected.name), expected.kind);
    EXPECT_NE(talmail::other_layout(expected.kind).name(), expected.name);
  }
  EXPECT_EQ(talmail::layout_named("Taylor"), std::nullopt);
  EXPECT_EQ(talmail::layout_named(""), std::nullopt);
}

// The values a setting is told it may hold name every layout.
TEST(SpoolLayout, TheValuesAllowedNameEveryLayout) {
  for (const LayoutAnswers& expected : kAnswers) {
    SCOPED_TRACE(std::string(expected.name));
    std::string_view what = talmail::spool_layout(expected.kind).what_it_is();
    std::string plain = std::string(expected.name) + " (" + std::string(what) + ")";
    std::string quoted = "\"" + std::string(expected.name) + "\" (" + std::string(what) + ")";
    EXPECT_NE(talmail::layout_values_text().find(plain), std::string::npos);
    EXPECT_NE(talmail::layout_key_values_text().find(quoted), std::string::npos);
  }
}

}  // namespace
