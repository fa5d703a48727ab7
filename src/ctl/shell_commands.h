// The simple commands of one line of shell, read as far as the check needs
// them to see which programs a cron job starts and after what: quotes and
// escapes taken away, the commands of $( ) and ` ` taken as commands of
// their own, and for each the operator or keyword that joins it to the one
// before.  Not a shell: no expansion, no here-documents, no line that goes
// on below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talmail::ctl {

struct ShellCommand {
  // Its words, quotes and escapes gone; the variable assignments in front
  // of the program and the redirections are left out.
  std::vector<std::string> words;
  // What stands before it: "" at the start of the line, ";", "&&", "||",
  // "|", "&", "then", "do", "else", or "$(" for a command substitution.
  std::string joined_by;
  // The word that is the program: past "exec", "nice", "nohup", "env" and
  // such; words.size() when there is none.
  std::size_t program = 0;
  bool has_program() const { return program < words.size(); }
  // The program's name without its directory: "uuxqt" of /usr/sbin/uuxqt.
  std::string program_name() const;
};

std::vector<ShellCommand> shell_commands(std::string_view line);

}  // namespace talmail::ctl
