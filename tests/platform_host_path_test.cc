// Host paths of a node's configuration file as the DOS paths that the rest
// of the program works with (dos::dos_path_of_host), and the paths given to
// the tools, of either kind, as host paths (dos::host_path_of_dos_or_host).
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "platform/drives.h"
#include "support/case_names.h"
#include "support/temp_tree.h"

using testing_support::CaseName;
using testing_support::DriveScope;
using testing_support::TempTree;

namespace {

struct HostPathCase {
  const char* name;
  const char* host;
  const char* dos;     // the DOS path; null when refused
  const char* reason;  // part of the refusal's reason
};

void PrintTo(const HostPathCase& c, std::ostream* os) {
  *os << '"' << c.host << '"';
}

class PlatformHostPath : public testing::TestWithParam<HostPathCase> {};

// C: is the host root while TALMAIL_DRIVE_C is unset.
TEST_P(PlatformHostPath, OnTheHostRootDrive) {
  TempTree tree;
  DriveScope scope(std::nullopt, tree.root());
  const HostPathCase& c = GetParam();
  dos::StatusOr<std::string> dos_path = dos::dos_path_of_host(c.host);
  if (c.dos) {
    ASSERT_TRUE(dos_path.ok()) << dos_path.status().text();
    EXPECT_EQ(*dos_path, c.dos);
    return;
  }
  ASSERT_FALSE(dos_path.ok()) << *dos_path;
  EXPECT_EQ(dos_path.status().error(), EINVAL);
  EXPECT_NE(dos_path.status().reason().find(c.reason), std::string::npos)
      << dos_path.status().reason();
  EXPECT_EQ(dos_path.status().path(), c.host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformHostPath,
    testing::Values(
        HostPathCase{"Absolute", "/var/spool/uucp", "c:\\var\\spool\\uucp", nullptr},
        HostPathCase{"TrailingSlash", "/var/spool/uucp/", "c:\\var\\spool\\uucp", nullptr},
        HostPathCase{"DoubledSlashesAndDots", "//var//spool/./uucp//", "c:\\var\\spool\\uucp",
                     nullptr},
        HostPathCase{"Root", "/", "c:\\", nullptr},
        HostPathCase{"Spaces", "/srv/my board/Mail Log", "c:\\srv\\my board\\Mail Log", nullptr},
        HostPathCase{"LongExtension", "/etc/talmail/sites.list", "c:\\etc\\talmail\\sites.list",
                     nullptr},
        HostPathCase{"Relative", "var/spool/uucp", nullptr, "a relative path"},
        HostPathCase{"DotRelative", "./mailadm", nullptr, "a relative path"},
        HostPathCase{"Empty", "", nullptr, "a relative path"},
        HostPathCase{"DotDot", "/var/spool/../log", nullptr, "\"..\""},
        HostPathCase{"Backslash", "/var/log/a\\b", nullptr,
                     "\"a\\b\", which a DOS path cannot hold"},
        HostPathCase{"DriveColon", "/var/log/c:mailadm", nullptr,
                     "\"c:mailadm\", which a DOS path"}),
    CaseName());

TEST(PlatformHostPathDrives, TheLongestRootThatHoldsThePathIsItsDrive) {
  TempTree tree;
  tree.mkdir("c/d");
  DriveScope scope(tree.path("c"), tree.path("c"), {{'D', tree.path("c/d")}});
  EXPECT_EQ(dos::dos_path_of_host(tree.path("c/spool")).value_or(""), "c:\\spool");
  EXPECT_EQ(dos::dos_path_of_host(tree.path("c/d/log/mailadm")).value_or(""), "d:\\log\\mailadm");
  EXPECT_EQ(dos::dos_path_of_host(tree.path("c/d")).value_or(""), "d:\\");
  // A name that merely begins like a root lies beside it.
  EXPECT_EQ(dos::dos_path_of_host(tree.path("c/dx")).value_or(""), "c:\\dx");
}

TEST(PlatformHostPathDrives, APathBelowNoRootNamesTheDrives) {
  TempTree tree;
  tree.mkdir("c");
  DriveScope scope(tree.path("c"), tree.path("c"));
  dos::StatusOr<std::string> dos_path = dos::dos_path_of_host(tree.path("elsewhere/mailadm"));
  ASSERT_FALSE(dos_path.ok());
  EXPECT_EQ(dos_path.status().error(), ENOENT);
  EXPECT_EQ(dos_path.status().text(), "converting " + tree.path("elsewhere/mailadm") +
                                          ": lies below no drive's root (C: is " + tree.path("c") +
                                          ")");
}

// The DOS path leads the resolver back to the file, blanks, letter case and
// a missing last component included.
TEST(PlatformHostPathDrives, TheDosPathLeadsToTheHostPath) {
  TempTree tree;
  tree.write("My Spool/Hub/x", "x");
  DriveScope scope(std::nullopt, tree.root());
  for (const std::string relative : {"My Spool/Hub", "My Spool/Hub/x", "My Spool/new log"}) {
    SCOPED_TRACE(relative);
    dos::StatusOr<std::string> dos_path = dos::dos_path_of_host(tree.path(relative) + "/");
    ASSERT_TRUE(dos_path.ok()) << dos_path.status().text();
    EXPECT_EQ(dos::host_path_of(*dos_path).value_or(""), tree.path(relative));
  }
}

// A path with a drive letter is the board's, resolved letter case aside;
// any other is the host's, taken as it stands.
TEST(PlatformHostPathDrives, AGivenPathIsDosWithItsDriveLetterElseTheHosts) {
  TempTree tree;
  tree.mkdir("c/Admin");
  DriveScope scope(tree.path("c"), tree.path("c"));
  const std::pair<std::string, std::string> cases[] = {
      {"c:\\admin\\mailadm", tree.path("c/Admin/mailadm")},
      {"C:/ADMIN", tree.path("c/Admin")},
      {"admin/mailadm", "admin/mailadm"},
      {tree.path("elsewhere/log"), tree.path("elsewhere/log")},
  };
  for (const auto& [given, host] : cases) {
    SCOPED_TRACE(given);
    dos::StatusOr<std::string> found = dos::host_path_of_dos_or_host(given);
    ASSERT_TRUE(found.ok()) << found.status().text();
    EXPECT_EQ(*found, host);
  }
  dos::StatusOr<std::string> missing = dos::host_path_of_dos_or_host("c:\\missing\\mailadm");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().error(), ENOENT);
}

}  // namespace
