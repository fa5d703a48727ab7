// The name of an archive of the mail log, as the archive writes it and the
// report finds it beside the log.
#include "maillog/archive_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The log's name is taken over letter for letter, capitals included, and a single day appears
// twice, as both first and last.
TEST(ArchiveName, MadeFromTheLogAndItsDays) {
  EXPECT_EQ(talmail::archive_name("mailadm", "1996-03-02", "1996-04-15", false),
            "mailadm-1996-03-02-1996-04-15");
  EXPECT_EQ(talmail::archive_name("MAILADM", "1996-03-02", "1996-03-02", true),
            "MAILADM-1996-03-02-1996-03-02.gz");
}

struct NameCase {
  const char* name;
  std::optional<std::string> first;  // none: no archive of "mailadm"
  bool gzip;
};

// The log's name and the ending match in any case of letters, but nothing else may vary: a changed
// separator, a letter among the digits, or text in front or behind makes it no archive.
TEST(ArchiveName, ReadBesideTheLog) {
  const NameCase cases[] = {
      {"mailadm-1996-03-02-1996-04-15", "1996-03-02", false},
      {"mailadm-1996-03-02-1996-04-15.gz", "1996-03-02", true},
      {"MailAdm-1996-03-02-1996-04-15.GZ", "1996-03-02", true},
      {"mailadm", std::nullopt, false},
      {"mailadm.1", std::nullopt, false},
      {"mailadm.gz", std::nullopt, false},
      {"mailadm-1996-03-02", std::nullopt, false},
      {"mailadm-1996-03-02-1996-04-1x", std::nullopt, false},
      {"mailadm-1996-03-02_1996-04-15", std::nullopt, false},
      {"mailadm-1996-03-02-1996-04-15.bz2", std::nullopt, false},
      {"xmailadm-1996-03-02-1996-04-15", std::nullopt, false},
      {"other-1996-03-02-1996-04-15", std::nullopt, false},
      {"mailadm-1996-03-02-1996-04-15.gz.gz", std::nullopt, false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<talmail::ArchiveName> read = talmail::read_archive_name("mailadm", c.name);
    // A failed ASSERT leaves the whole test, so the cases behind it are not tried.
    ASSERT_EQ(read.has_value(), c.first.has_value());
    // Names that are no archive end here, as there is nothing to dereference below.
    if (!read) continue;
    EXPECT_EQ(read->first, *c.first);
    // A fixed day will do because all accepted names in the table end on it.
    EXPECT_EQ(read->last, "1996-04-15");
    EXPECT_EQ(read->gzip, c.gzip);
  }
}

}  // namespace
