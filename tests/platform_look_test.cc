// What the platform tells a tool that only looks: the drive map as it is
// set, what a path names, and whether the run's user may write there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/file_ops.h"
#include "support/temp_tree.h"
#include "support/unprivileged_user.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Each mapping is turned into one line of text, so that a mismatch shows the whole map. The
// expected lines are in letter order, with C: in its place although it is set apart from the other
// drives.
TEST(PlatformLook, DriveMap) {
  TempTree tree;
  tree.mkdir("c");
  tree.mkdir("d");
  tree.write("file", "");
  // Makes D:'s setting and its root differ: the map gives the link as set and the directory it
  // leads to.
  fs::create_symlink(tree.path("d"), tree.path("link"));
  struct DriveCase {
    const char* what;
    std::optional<std::string> c_root;
    std::map<char, std::string> more;
    std::vector<std::string> map;  // "<letter> <default|setting> <root> <error>"
  };
  // A drive whose root is missing or is a plain file still has its line, with the setting repeated
  // as the root and the errno value telling what is wrong.
  const DriveCase cases[] = {
      {"C: by default", std::nullopt, {}, {"C default / 0"}},
      {"C: and a link to D:'s root, resolved",
       tree.path("c"),
       {{'D', tree.path("link")}},
       {"C " + tree.path("c") + " " + tree.path("c") + " 0",
        "D " + tree.path("link") + " " + tree.path("d") + " 0"}},
      {"roots that are missing or no directory",
       tree.path("c"),
       {{'A', tree.path("gone")}, {'Z', tree.path("file")}},
       {"A " + tree.path("gone") + " " + tree.path("gone") + " " + std::to_string(ENOENT),
        "C " + tree.path("c") + " " + tree.path("c") + " 0",
        "Z " + tree.path("file") + " " + tree.path("file") + " " + std::to_string(ENOTDIR)}},
  };
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.what);
    // In the last two cases the working directory, the tree's root, lies below no drive; the map
    // must come out all the same.
    DriveScope scope(c.c_root, tree.root(), c.more);
    std::vector<std::string> shown;
    for (const dos::DriveMapping& mapping : dos::drive_map()) {
      // Drives count from 0, so drive 2 gives 'C'.
      shown.push_back(std::string(1, static_cast<char>('A' + mapping.drive)) + " " +
                      (mapping.by_default ? "default" : mapping.setting) + " " + mapping.root +
                      " " + std::to_string(mapping.root_error));
    }
    EXPECT_EQ(shown, c.map);
  }
}

TEST(PlatformLook, WhatAPathNames) {
  TempTree tree;
  tree.write("c/file", "x");
  tree.mkdir("c/dir");
  ASSERT_EQ(::mkfifo(tree.path("c/fifo").c_str(), 0600), 0);
  DriveScope scope(tree.path("c"), tree.path("c"));
  struct KindCase {
    const char* path;
    dos::FileKind kind;
  };
  // Nothing below a missing directory is plainly missing, but a path that goes through a plain
  // file is kUnknown.
  const KindCase cases[] = {
      {"c:\\FILE", dos::FileKind::kPlain},      {"c:\\dir", dos::FileKind::kDirectory},
      {"c:\\fifo", dos::FileKind::kOther},      {"c:\\none", dos::FileKind::kMissing},
      {"c:\\none\\x", dos::FileKind::kMissing}, {"c:\\file\\x", dos::FileKind::kUnknown},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dos::file_kind(c.path), c.kind);
  }
}

// Root may write anywhere; a user without its privileges only where the
// permissions let it.
TEST(PlatformLook, CanWrite) {
  TempTree tree;
  tree.write("c/file", "x");
  tree.mkdir("c/dir");
  // Mode 0755 lets any user search these directories, so that the refusals below come from the
  // missing write permission and not from the way there.
  for (const char* path : {"", "c", "c/dir"})
    fs::permissions(tree.path(path),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
  fs::permissions(tree.path("c/file"),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  DriveScope scope(tree.path("c"), tree.path("c"));
  for (const char* path : {"c:\\file", "c:\\dir", "c:\\"})
    EXPECT_TRUE(dos::may_write(path).ok()) << path;
  errno = 0;
  // A file that does not exist is refused, although its directory would let it be made.
  EXPECT_FALSE(dos::may_write("c:\\none").ok());
  EXPECT_EQ(errno, ENOENT);
  // Declared last, so it is destroyed before the drive scope and the tree.
  UnprivilegedUser nobody;
  if (!nobody.switched()) GTEST_SKIP() << "no other user to switch to";
  for (const char* path : {"c:\\file", "c:\\dir", "c:\\"}) {
    // Cleared for each path, or the EACCES of one round could pass for that of the next.
    errno = 0;
    EXPECT_FALSE(dos::may_write(path).ok()) << path;
    EXPECT_EQ(errno, EACCES) << path;
  }
}

}  // namespace
