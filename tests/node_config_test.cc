// A Linux node's configuration file (talmail::read_node_config): what each
// good file gives, and what each bad one is told.
#include "board/node_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <optional>
#include <string>

#include "support/temp_tree.h"

using testing_support::DriveScope;
using testing_support::TempTree;

namespace {

// A node's file in a scratch directory, C: the host root; "{dir}" in a text
// stands for that directory.
class NodeConfigTest : public testing::Test {
 protected:
  // A value inherited from the shell that runs the tests would change what
  // overruled_layout_variable returns, so a test starts with the variable unset.
  void SetUp() override { ::unsetenv("TALMAIL_SPOOL_LAYOUT"); }
  // gtest runs TearDown even after an ASSERT has left the test body early, so a value set in one
  // test does not reach the next one in the same process.
  void TearDown() override { ::unsetenv("TALMAIL_SPOOL_LAYOUT"); }
  // Works on its own copy of the text, so the case tables stay as written. With the root /tmp/x,
  // "{dir}/config" becomes "/tmp/x/config". The search starts again from the front after a
  // replacement, so it ends only as long as the root's own path holds no "{dir}".
  std::string in_dir(std::string text) const {
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
      text.replace(at, 5, tree.root());
    return text;
  }
  // Writes the same talmail.conf on each call, which lets a loop over cases call it again and
  // again: the file holds the content of the last call only.
  dos::StatusOr<talmail::NodeConfig> read(const std::string& content) const {
    tree.write("talmail.conf", in_dir(content));
    return talmail::read_node_config(path());
  }
  std::string path() const { return tree.path("talmail.conf"); }

  // Must stand before drives: members are built in the order of their declaration, and drives
  // takes tree.root(). They are destroyed in reverse, so the drive mapping ends before the tree
  // does.
  TempTree tree;
  DriveScope drives{std::nullopt, tree.root()};
};

constexpr const char* kBasics =
    "layout = \"taylor\"\nspool = \"/var/spool/uucp\"\nsites = \"/etc/talmail/sites\"\n"
    "log = \"/var/lib/talmail/mailadm\"\n";

TEST_F(NodeConfigTest, EveryKeySet) {
  dos::StatusOr<talmail::NodeConfig> read_config = read(
      "# The node larch.\n"
      "layout = \"board\"\n"
      "spool = \"/srv/uucp spool/\"   # a blank and a trailing slash\n"
      "sites = \"/etc/talmail/sites\"\n"
      "log = \"/var/lib/talmail/mailadm\"\n"
      "count = \"body\"\n"
      "node = \"Larch\"\n"
      "alias = [\"Larch.UUCP\", \"larch.example.org\"]\n"
      "uucp_config = \"/etc/uucp/other\"\n"
      "user = \"uucp\"\n"
      "error_log = \"/var/log/talmail/errors\"\n");
  // An ASSERT and not an EXPECT, because the next line dereferences the result, which holds no
  // configuration after a failure.
  ASSERT_TRUE(read_config.ok()) << read_config.status().text();
  const talmail::NodeConfig& config = *read_config;
  EXPECT_EQ(config.file, path());
  EXPECT_EQ(config.layout, talmail::LayoutKind::kBoard);
  // The trailing slash is dropped, while the blank inside the path stays; the # comment behind the
  // closing quote is no part of the value.
  EXPECT_EQ(config.spool, "/srv/uucp spool");
  EXPECT_EQ(config.sites, "/etc/talmail/sites");
  EXPECT_EQ(config.log, "/var/lib/talmail/mailadm");
  EXPECT_EQ(config.count, "body");
  // Node names are folded to lower case: "Larch" in the file is "larch" here.
  EXPECT_EQ(config.node, "larch");
  // The node key decides, so the source is the node's file itself, although uucp_config is set as
  // well.
  EXPECT_EQ(config.node_source, path());
  // The array's elements are put in lower case and joined with one blank into a single string.
  EXPECT_EQ(config.alias, "larch.uucp larch.example.org");
  EXPECT_EQ(config.uucp_config, "/etc/uucp/other");
  EXPECT_EQ(config.user, "uucp");
  EXPECT_EQ(config.error_log, "/var/log/talmail/errors");
  // The host path error_log in DOS form: "c:" in front and backslashes for the slashes. The
  // settings below hold their paths in the same form, while config.spool, config.sites and
  // config.log keep the host's form.
  EXPECT_EQ(config.errlogfile, "c:\\var\\log\\talmail\\errors");
  EXPECT_EQ(config.settings.boxlistfile, "c:\\etc\\talmail\\sites");
  EXPECT_EQ(config.settings.outlogfile, "c:\\var\\lib\\talmail\\mailadm");
  EXPECT_EQ(config.settings.counttype, "body");
  EXPECT_EQ(config.settings.spooldir, "c:\\srv\\uucp spool");
  // The directory of the error log, not of the mail log: the two differ in this file,
  // /var/log/talmail against /var/lib/talmail, so a mix-up would show.
  EXPECT_EQ(config.settings.maindir, "c:\\var\\log\\talmail");
}

TEST_F(NodeConfigTest, TheDefaults) {
  // The node key is given so that the name is not looked up in the default /etc/uucp/config, which
  // would make the result depend on the machine that runs the test.
  dos::StatusOr<talmail::NodeConfig> config = read(std::string(kBasics) + "node = \"larch\"\n");
  ASSERT_TRUE(config.ok()) << config.status().text();
  EXPECT_EQ(config->layout, talmail::LayoutKind::kTaylor);
  EXPECT_EQ(config->count, "whole");
  EXPECT_EQ(config->settings.counttype, "whole");
  EXPECT_EQ(config->alias, "");
  EXPECT_EQ(config->user, "");
  EXPECT_EQ(config->uucp_config, "/etc/uucp/config");
  EXPECT_EQ(config->rates, "");
  // The error log beside the mail log, as the board's lies in its admin
  // directory.
  EXPECT_EQ(config->error_log, "/var/lib/talmail/talmail");
  EXPECT_EQ(config->errlogfile, "c:\\var\\lib\\talmail\\talmail");
  // Still the error log's directory, which is the mail log's too when error_log is left to its
  // default.
  EXPECT_EQ(config->settings.maindir, "c:\\var\\lib\\talmail");
}

// When check says the log is due for an archive: the defaults, or the
// file's own limits.
TEST_F(NodeConfigTest, TheArchiveLimits) {
  dos::StatusOr<talmail::NodeConfig> unset = read(std::string(kBasics) + "node = \"larch\"\n");
  ASSERT_TRUE(unset.ok()) << unset.status().text();
  // Compared with the named constants and not with numbers, so the test holds when a default is
  // changed.
  EXPECT_EQ(unset->archive_after_days, talmail::kArchiveAfterDays);
  EXPECT_EQ(unset->archive_after_mib, talmail::kArchiveAfterMib);
  // The limits are bare TOML integers; the bad cases show that a quoted "64" and a 0 are refused.
  dos::StatusOr<talmail::NodeConfig> set = read(
      std::string(kBasics) + "node = \"larch\"\narchive_after_days = 31\narchive_after_mib = 8\n");
  ASSERT_TRUE(set.ok()) << set.status().text();
  EXPECT_EQ(set->archive_after_days, 31);
  EXPECT_EQ(set->archive_after_mib, 8);
}

// One accepted file and the fields that are checked for it. The content goes to read as it stands,
// with nothing put in front, so a case has to bring its own layout, spool and log.
struct GoodCase {
  const char* what;
  std::string content;  // behind kBasics' layout, spool and sites
  std::string node;
  std::string alias;
  std::string boxlistfile;
  std::string errlogfile;
  std::string maindir;
};

TEST_F(NodeConfigTest, GoodFiles) {
  // Short paths that are easy to trace: the log /l/m puts the default error log at /l/talmail, so
  // errlogfile is "c:\l\talmail" and maindir "c:\l". The "*" for sites is no path and reaches
  // boxlistfile unchanged.
  const std::string uucp = "layout = \"taylor\"\nspool = \"/s\"\nsites = \"*\"\nlog = \"/l/m\"\n";
  // With the log /m in the root, maindir is "c:\" and keeps its backslash, as "c:" alone means the
  // drive's current directory in DOS. An alias string is put in lower case but keeps both blanks
  // of "A  b", unlike an array, whose elements are joined with one. The last line of a file needs
  // no line end.
  const GoodCase cases[] = {
      {"every system", uucp + "node = \"n\"", "n", "", "*", "c:\\l\\talmail", "c:\\l"},
      {"no site list in the Taylor layout: every system",
       "layout = \"taylor\"\nspool = \"/s\"\nlog = \"/l/m\"\nnode = \"n\"", "n", "", "*",
       "c:\\l\\talmail", "c:\\l"},
      {"an alias string as it stands", uucp + "node = \"n\"\nalias = \"A  b\"", "n", "a  b", "*",
       "c:\\l\\talmail", "c:\\l"},
      {"the log in the root",
       "layout = \"taylor\"\nspool = \"/s\"\nsites = \"/t\"\nlog = \"/m\"\nnode = \"n\"", "n", "",
       "c:\\t", "c:\\talmail", "c:\\"},
      {"the node from the UUCP configuration", uucp + "uucp_config = \"{dir}/config\"", "larch", "",
       "*", "c:\\l\\talmail", "c:\\l"},
      {"CR LF line ends",
       "layout = \"taylor\"\r\nspool = \"/s\"\r\nsites = \"*\"\r\nlog = \"/l/m\"\r\n"
       "node = \"n\"\r\n",
       "n", "", "*", "c:\\l\\talmail", "c:\\l"},
  };
  // Read by the case that has uucp_config and no node key. It shows that a commented line is
  // passed over, that the keyword matches in any case, and that the name is cut before the comment
  // and put in lower case.
  tree.write("config", "# nodename commented out\nNodeName  Larch   # the name\nspool /x\n");
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.what);
    dos::StatusOr<talmail::NodeConfig> config = read(c.content);
    // Ends the whole test at the first file that is refused, so the cases behind it do not run.
    ASSERT_TRUE(config.ok()) << config.status().text();
    EXPECT_EQ(config->node, c.node);
    EXPECT_EQ(config->alias, c.alias);
    EXPECT_EQ(config->settings.boxlistfile, c.boxlistfile);
    EXPECT_EQ(config->errlogfile, c.errlogfile);
    EXPECT_EQ(config->settings.maindir, c.maindir);
  }
}

TEST_F(NodeConfigTest, TheNodeSourceIsTheUucpConfiguration) {
  tree.write("config", "nodename larch\n");
  dos::StatusOr<talmail::NodeConfig> config =
      read(std::string(kBasics) + "uucp_config = \"{dir}/config\"\n");
  ASSERT_TRUE(config.ok()) << config.status().text();
  // kBasics has no node key, so the name comes from the UUCP configuration, and the source is that
  // file's path instead of talmail.conf.
  EXPECT_EQ(config->node_source, tree.path("config"));
}

// One refused file with the errno and the reason expected for it. A row that leaves out the last
// two fields expects EINVAL and the exact reason.
struct BadCase {
  const char* what;
  std::string content;
  std::string reason;  // "{dir}" for the scratch directory
  int error = EINVAL;
  // Set for TOML syntax errors, where only the position at the front is compared and the wording
  // behind it is left open.
  bool reason_is_prefix = false;
};

TEST_F(NodeConfigTest, BadFilesAreRefusedWithTheirReason) {
  // A std::string, so that the cases can join text to it and cut it: substr(18) drops the first
  // line, layout = "taylor" with its line end, to make room for another layout.
  const std::string basics = kBasics;
  const std::string node = "node = \"larch\"\n";
  // A fault in a key is told with its line, a missing key without one. A wrong type comes before
  // missing keys: spool = 3 is told although log is missing too. Of several missing keys layout is
  // told first, as the empty file shows. A repeated key is placed at its second line. The error
  // log is compared with the mail log without regard to case, so MAILADM collides with mailadm. If
  // no error_log is set, the blame falls on the log line: /var/talmail is also where the default
  // error log would lie.
  const BadCase cases[] = {
      {"a TOML syntax error", "layout = \"taylor\"\nspool = /var/spool\n",
       "line 2, column 9: ", EINVAL, true},
      {"a string without its end", "layout = \"taylor\n", "line 1, column", EINVAL, true},
      {"a key set twice", basics + node + "spool = \"/x\"\n", "line 6, column ", EINVAL, true},
      {"an unknown key", basics + node + "spoool = \"/x\"\n",
       "line 6: unknown key \"spoool\"; the keys are layout, spool, sites, log, count, node, "
       "alias, uucp_config, user, error_log, rates, archive_after_days, archive_after_mib"},
      {"a table", basics + node + "[paths]\nspool = \"/x\"\n",
       "line 6: unknown key \"paths\"; the keys are layout, spool, sites, log, count, node, "
       "alias, uucp_config, user, error_log, rates, archive_after_days, archive_after_mib"},
      {"an archive limit of 0", basics + node + "archive_after_days = 0\n",
       "line 6: archive_after_days is a number below 1, where a whole number of 1 or more is "
       "wanted"},
      {"an archive limit as a string", basics + node + "archive_after_mib = \"64\"\n",
       "line 6: archive_after_mib is a string, where a whole number of 1 or more is wanted"},
      {"a number", "layout = \"taylor\"\nspool = 3\n",
       "line 2: spool is a number, where a string is wanted"},
      {"true", basics + "node = true\n", "line 5: node is true or false, where a string is wanted"},
      {"an alias of numbers", basics + node + "alias = [\"a\", 2]\n",
       "line 6: alias: an element is a number, not a string"},
      {"an alias element of two names", basics + node + "alias = [\"a b\"]\n",
       "line 6: alias: the element \"a b\" is not one name"},
      {"an alias table", basics + node + "alias = { a = \"b\" }\n",
       "line 6: alias is a table, where a string or an array of strings is wanted"},
      {"no sites in the board's layout",
       "layout = \"board\"\nspool = \"/s\"\nlog = \"/l/m\"\n" + node,
       "no sites key, which a board's layout needs: the site list's path"},
      {"no log", "layout = \"taylor\"\nspool = \"/s\"\nsites = \"/t\"\n" + node,
       "no log key, which every node's file needs"},
      {"no layout", "spool = \"/s\"\n", "no layout key, which every node's file needs"},
      {"an empty file", "", "no layout key, which every node's file needs"},
      {"a relative spool",
       "layout = \"taylor\"\nspool = \"var/spool/uucp\"\nsites = \"*\"\n"
       "log = \"/l\"\n" +
           node,
       "line 2: spool \"var/spool/uucp\": a relative path, which says nothing of where it "
       "starts: write it from the root, beginning with /"},
      {"a relative log",
       "layout = \"taylor\"\nspool = \"/s\"\nsites = \"*\"\nlog = \"mailadm\"\n" + node,
       "line 4: log \"mailadm\": a relative path, which says nothing of where it starts: write "
       "it from the root, beginning with /"},
      {"an empty site list",
       "layout = \"taylor\"\nspool = \"/s\"\nsites = \"\"\nlog = \"/l\"\n" + node,
       "line 3: sites \"\": a relative path, which says nothing of where it starts: write it "
       "from the root, beginning with /"},
      {"a log that ends in a slash",
       "layout = \"taylor\"\nspool = \"/s\"\nsites = \"*\"\n"
       "log = \"/var/log/\"\n" +
           node,
       "line 4: log \"/var/log/\": ends in \"/\", where a file is wanted"},
      {"a \"..\"", basics + node + "error_log = \"/var/log/../errors\"\n",
       "line 6: error_log \"/var/log/../errors\": a \"..\" in it: write the path without it"},
      {"a layout of another UUCP", "layout = \"hdb\"\n" + basics.substr(18) + node,
       "line 1: layout \"hdb\": names no spool layout; write \"taylor\" (a Taylor UUCP spool) or "
       "\"board\" (the board's own layout)"},
      {"a count in capitals", basics + node + "count = \"Body\"\n",
       "line 6: count \"Body\": write \"whole\" (the whole data file) or \"body\" (the body "
       "alone)"},
      {"a node of two names", basics + "node = \"larch fenhub\"\n",
       "line 5: node \"larch fenhub\": not one name"},
      {"an empty node", basics + "node = \"\"\n", "line 5: node \"\": not one name"},
      {"a user of two names", basics + node + "user = \"uucp news\"\n",
       "line 6: user \"uucp news\": not one user name"},
      {"a relative UUCP configuration", basics + node + "uucp_config = \"uucp/config\"\n",
       "line 6: uucp_config \"uucp/config\": not a file's path from the root, beginning with /"},
      {"a relative rates file", basics + node + "rates = \"rates.toml\"\n",
       "line 6: rates \"rates.toml\": not a file's path from the root, beginning with /"},
      {"a rates directory", basics + node + "rates = \"/etc/talmail/\"\n",
       "line 6: rates \"/etc/talmail/\": not a file's path from the root, beginning with /"},
      {"the error log as the mail log",
       basics + node + "error_log = \"/var/lib/talmail/MAILADM\"\n",
       "line 6: error_log \"/var/lib/talmail/MAILADM\": the error log would be "
       "/var/lib/talmail/MAILADM, the mail log or a file that TALMAIL keeps beside it; name "
       "another error_log"},
      {"the error log as the lock file",
       basics + node + "error_log = \"/var/lib/talmail/talmail.lck\"\n",
       "line 6: error_log \"/var/lib/talmail/talmail.lck\": the error log would be "
       "/var/lib/talmail/talmail.lck, the mail log or a file that TALMAIL keeps beside it; name "
       "another error_log"},
      {"a mail log of the error log's name",
       "layout = \"taylor\"\nspool = \"/s\"\nsites = \"*\"\nlog = \"/var/talmail\"\n" + node,
       "line 4: log \"/var/talmail\": the error log would be /var/talmail, the mail log or a "
       "file that TALMAIL keeps beside it; name another error_log"},
      {"no node and no UUCP configuration", basics + "uucp_config = \"{dir}/none\"\n",
       "no node name: the file has no node key, and the UUCP configuration {dir}/none cannot be "
       "read: No such file or directory",
       ENOENT},
      {"no node and no nodename line", basics + "uucp_config = \"{dir}/config\"\n",
       "no node name: the file has no node key, and the UUCP configuration {dir}/config has no "
       "nodename line: add node = \"NAME\" to the file",
       ENOENT},
  };
  // Neither line yields a name: the first is a comment, and the second has the keyword without a
  // value. The case with {dir}/none needs that file to be absent, so it is not written.
  tree.write("config", "# nodename larch\nnodename\nrun-uuxqt never\n");
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    dos::StatusOr<talmail::NodeConfig> config = read(c.content);
    ASSERT_FALSE(config.ok());
    const dos::Status& failed = config.status();
    EXPECT_EQ(failed.error(), c.error);
    // The path is that of the node's file even when the trouble lies in the UUCP configuration,
    // which is then named in the reason alone.
    EXPECT_EQ(failed.path(), path());
    // The expected reason gets the same replacement as the content, since the scratch directory's
    // path is known only at run time.
    std::string reason = in_dir(c.reason);
    if (c.reason_is_prefix) {
      EXPECT_TRUE(failed.reason().starts_with(reason)) << failed.reason();
    } else {
      EXPECT_EQ(failed.reason(), reason);
    }
    // text() is put together from the path and the reason, so a change to its frame shows up here
    // for all the cases.
    EXPECT_EQ(failed.text(), "reading " + path() + ": " + failed.reason());
  }
}

// Calls read_node_config directly, because the fixture's read would first write a good, readable
// file.
TEST_F(NodeConfigTest, AFileThatCannotBeReadIsToldWithItsReason) {
  struct Case {
    const char* what;
    std::string path;
    int error;
    std::string text;
  };
  tree.mkdir("directory.conf");
  // A single comment line, valid as TOML, so only its size can be the ground for refusal: 1 +
  // 1048576 + 1 bytes, two more than 1024 KiB.
  tree.write("large.conf", "#" + std::string(1024 * 1024, 'x') + "\n");
  const Case cases[] = {
      {"missing", tree.path("none.conf"), ENOENT,
       "reading " + tree.path("none.conf") + ": No such file or directory"},
      {"a directory", tree.path("directory.conf"), EISDIR,
       "reading " + tree.path("directory.conf") + ": Is a directory"},
      {"too large", tree.path("large.conf"), EFBIG,
       "reading " + tree.path("large.conf") + ": larger than 1024 KiB, no configuration file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos::StatusOr<talmail::NodeConfig> config = talmail::read_node_config(c.path);
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.status().error(), c.error);
    EXPECT_EQ(config.status().text(), c.text);
  }
}

TEST(NodeConfigNames, TheNodesFileIsToldByItsName) {
  // The ending .conf or .toml decides, in any mix of case.
  for (const char* name : {"/etc/talmail/talmail.conf", "node.TOML", "a.Conf"})
    EXPECT_TRUE(talmail::names_node_config(name)) << name;
  // The ending must be complete and last: "conf" has no dot, "talmail.con" is a letter short, and
  // in "x.conf.bak" the last ending is .bak.
  for (const char* name : {"c:\\waffle\\bin\\talmail.cfg", "talmail.con", "conf", "x.conf.bak"})
    EXPECT_FALSE(talmail::names_node_config(name)) << name;
}

// The function takes the text and not a path, so neither the fixture nor a scratch directory is
// needed.
TEST(NodeConfigUucp, TheNodeNameOfAUucpConfiguration) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
  };
  // The keyword may be nodename or uuname, in any case and behind blanks, and the first word after
  // it is the name. The last such line wins: oak and then larch gives larch, without the carriage
  // return. A # cuts the line, so "nodename#larch" is a keyword without a value, and "nodenames"
  // is a different word.
  const Case cases[] = {
      {"nodename larch\n", "larch"},
      {"  NODENAME\tlarch  extra\n", "larch"},
      {"hostname oak\nuuname larch\n", "larch"},
      {"nodename oak\r\nnodename larch\r\n", "larch"},
      {"# nodename oak\nnodename#larch\n", std::nullopt},
      {"nodenames larch\nnodename\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(talmail::uucp_node_name(c.text), c.name);
  }
}

TEST_F(NodeConfigTest, TheLayoutVariableIsOverruledByTheFile) {
  dos::StatusOr<talmail::NodeConfig> config = read(std::string(kBasics) + "node = \"n\"\n");
  ASSERT_TRUE(config.ok()) << config.status().text();
  // Unset, the variable overrules nothing and is not reported.
  EXPECT_EQ(talmail::overruled_layout_variable(*config), std::nullopt);
  // The variable is set after the file was read, so it is looked at when the function is called. A
  // value that names no layout, such as hdb, is reported too, and so is an empty one: set but
  // empty is not the same as unset.
  for (const char* value : {"board", "hdb", ""}) {
    ::setenv("TALMAIL_SPOOL_LAYOUT", value, 1);
    EXPECT_EQ(talmail::overruled_layout_variable(*config), value);
  }
  ::setenv("TALMAIL_SPOOL_LAYOUT", "taylor", 1);
  // The value agrees with the file's layout, so there is nothing to report even though the
  // variable is set.
  EXPECT_EQ(talmail::overruled_layout_variable(*config), std::nullopt);
  ::unsetenv("TALMAIL_SPOOL_LAYOUT");
}

}  // namespace

namespace {

// The example that the package ships reads as it says.
TEST(NodeConfigExample, TheShippedExampleReads) {
  // This test is outside the fixture and sets up its own tree and drive mapping, in the same
  // order, since the mapping needs the tree's root.
  TempTree tree;
  DriveScope drives{std::nullopt, tree.root()};
  // TALMAIL_EXAMPLES_DIR has to be a string literal, because it is joined to the next literal at
  // compile time.
  dos::StatusOr<talmail::NodeConfig> config =
      talmail::read_node_config(TALMAIL_EXAMPLES_DIR "/linux-uucp/talmail.conf");
  ASSERT_TRUE(config.ok()) << config.status().text();
  // The values below repeat what the example gives, so an edit to its keys has to be made here as
  // well.
  EXPECT_EQ(config->layout, talmail::LayoutKind::kTaylor);
  EXPECT_EQ(config->spool, "/var/spool/uucp");
  EXPECT_EQ(config->sites, "/etc/talmail/sites");
  EXPECT_EQ(config->log, "/var/lib/talmail/mailadm");
  EXPECT_EQ(config->error_log, "/var/lib/talmail/talmail");
  EXPECT_EQ(config->node, "leafnode");
  EXPECT_EQ(config->alias, "leafnode.uucp leafnode.example.org");
  EXPECT_EQ(config->user, "uucp");
}

}  // namespace
