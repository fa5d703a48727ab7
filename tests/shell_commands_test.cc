// The commands that the check reads out of a cron job's line: which
// programs start, and what joins each to the one before, which is all that
// tells a uuxqt after a count from one that delivers uncounted.
#include "ctl/shell_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each command as "<joined_by>|<program>|<arguments>"; "-" for no program.
std::vector<std::string> shown(const std::string& line) {
  std::vector<std::string> commands;
  for (const talmail::ctl::ShellCommand& command : talmail::ctl::shell_commands(line)) {
    std::string text = command.joined_by + "|";
    text += command.has_program() ? command.program_name() : "-";
    text += "|";
    for (std::size_t at = command.program + 1; at < command.words.size(); ++at)
      text += (at > command.program + 1 ? " " : "") + command.words[at];
    commands.push_back(text);
  }
  return commands;
}

struct LineCase {
  const char* line;
  std::vector<std::string> commands;
};

TEST(ShellCommands, ProgramsAndWhatJoinsThem) {
  const LineCase cases[] = {
      {"uuxqt", {"|uuxqt|"}},
      {"  /usr/sbin/uuxqt -x2  # deliver", {"|uuxqt|-x2"}},
      {"[ -x /usr/lib/uucp/uudemon.hr ] && /usr/lib/uucp/uudemon.hr",
       {"|[|-x /usr/lib/uucp/uudemon.hr ]", "&&|uudemon.hr|"}},
      {"talmail cfg >/dev/null; uuxqt", {"|talmail|cfg", ";|uuxqt|"}},
      {"talmail cfg 2>&1 > /tmp/out || uuxqt &", {"|talmail|cfg", "|||uuxqt|"}},
      {"PATH=/bin LANG=C exec nice -n 5 env -u HOME X=1 uuxqt", {"|uuxqt|"}},
      {"cd /var/lib/talmail && { found=$(talmailctl check --quiet cfg 2>&1) && "
       "{ if out=$(talmail cfg 2>&1); then /usr/sbin/uuxqt; else printf '\\%s\\n' \"$out\"; fi; "
       "}; }",
       {"|cd|/var/lib/talmail", "$(|talmailctl|check --quiet cfg", "&&|-|", "$(|talmail|cfg",
        "&&|-|", "then|uuxqt|", "else|printf|\\%s\\n $out"}},
      {"sh -c \"$(sed 's/^uuxqt/: &/' /usr/lib/uucp/uudemon.hr)\"",
       {"$(|sed|s/^uuxqt/: &/ /usr/lib/uucp/uudemon.hr",
        "|sh|-c $(sed 's/^uuxqt/: &/' /usr/lib/uucp/uudemon.hr)"}},
      {"echo 'uuxqt; x' \"a \\\"uuxqt\\\"\" u\\ uxqt", {"|echo|uuxqt; x a \"uuxqt\" u uxqt"}},
      {"out=`talmail cfg` && uuxqt", {"$(|talmail|cfg", "|-|", "&&|uuxqt|"}},
      {"(cd /tmp && uuxqt) | cat", {"|cd|/tmp", "&&|uuxqt|", "||cat|"}},
      {"# uuxqt", {}},
      {"while read x; do uuxqt; done", {"|read|x", "do|uuxqt|"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(shown(c.line), c.commands);
  }
}

// A line of a megabyte of nested substitutions is read, its depths past a
// few taken as words.
TEST(ShellCommands, DeeplyNestedSubstitutions) {
  std::string line;
  for (int depth = 0; depth < 200000; ++depth)
    line += "$(";
  line += "uuxqt";
  std::vector<talmail::ctl::ShellCommand> commands = talmail::ctl::shell_commands(line);
  ASSERT_FALSE(commands.empty());
  for (const talmail::ctl::ShellCommand& command : commands)
    EXPECT_NE(command.program_name(), "uuxqt");
}

}  // namespace
