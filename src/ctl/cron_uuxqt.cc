#include "ctl/cron_uuxqt.h"

#include <cctype>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "ctl/node_files.h"
#include "ctl/shell_commands.h"
#include "platform/console.h"
#include "platform/host_dir.h"

namespace talmail::ctl {
namespace {

// Scripts that start scripts: deeper than this, nothing is followed.
constexpr int kDeepest = 4;

// cron and run-parts take only such names: "uucp", not "uucp.dpkg-old".
bool run_parts_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

// A file that is not there, or not a file, is what a cron job's own test
// ("[ -x /usr/lib/uucp/uudemon.hr ] && ...") is for.
bool not_there(const dos::Status& status) {
  return status.error() == ENOENT || status.error() == ENOTDIR || status.error() == EISDIR;
}

std::string_view trimmed(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The command of a job line of /etc/crontab or /etc/cron.d: behind the five
// time fields (or one "@hourly") and the user, up to the first "%" that is
// not written "\%", which cron hands to the command's input.  None for a
// comment, an empty line or a variable line.
std::optional<std::string> job_command(std::string_view line) {
  line = trimmed(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  std::size_t name_end = 0;
  while (name_end < line.size() &&
         (std::isalnum(static_cast<unsigned char>(line[name_end])) || line[name_end] == '_')) {
    ++name_end;
  }
  std::size_t after_name = line.find_first_not_of(" \t", name_end);
  if (name_end > 0 && after_name != std::string_view::npos && line[after_name] == '=') {
    return std::nullopt;
  }
  std::size_t at = 0;
  int fields = line.front() == '@' ? 2 : 6;
  for (int field = 0; field < fields; ++field) {
    if (next_word(line, at).empty()) return std::nullopt;
  }
  std::string command;
  for (std::size_t index = at; index < line.size(); ++index) {
    if (line[index] == '\\' && index + 1 < line.size() && line[index + 1] == '%') {
      command += '%';
      ++index;
    } else if (line[index] == '%') {
      break;
    } else {
      command += line[index];
    }
  }
  return std::string(trimmed(command));
}

bool is_shell(const std::string& name) {
  return name == "sh" || name == "bash" || name == "dash" || name == "ksh";
}

class CronWalk {
 public:
  CronLook walk() {
    table(kSystemCrontab);
    for (const std::string& name : names_in(kCronDirectory)) {
      if (run_parts_name(name)) table(std::string(kCronDirectory) + "/" + name);
    }
    return std::move(look_);
  }

 private:
  // The names in the node's directory `directory`, in byte order; none
  // when it is not there.
  std::vector<std::string> names_in(const std::string& directory,
                                    const CronPlace& started_by = {}) {
    std::string host = on_node(directory);
    dos::StatusOr<const std::vector<dos::HostEntry>*> entries = dos::directory_entries(host);
    std::vector<std::string> names;
    if (!entries.ok()) {
      const dos::Status& failed = entries.status();
      if (!not_there(failed)) look_.unread.push_back({directory, failed, started_by});
      return names;
    }
    for (const dos::HostEntry& entry : **entries)
      names.push_back(entry.name);
    return names;
  }

  void table(const std::string& file) {
    dos::StatusOr<std::vector<std::string>> lines = text_file_lines(on_node(file));
    if (!lines.ok()) {
      if (!not_there(lines.status())) look_.unread.push_back({file, lines.status(), {}});
      return;
    }
    ++look_.tables;
    for (std::size_t index = 0; index < lines->size(); ++index) {
      std::optional<std::string> command = job_command((*lines)[index]);
      if (!command) continue;
      CronPlace here{file, static_cast<int64_t>(index) + 1};
      scan(*command, (*lines)[index], here, here, false, 0);
    }
  }

  // The commands of `text`, which stands on the line `shown` at `place` and
  // is run by the cron job `job`; `after_count`: only after a count.
  void scan(std::string_view text, std::string_view shown, const CronPlace& place,
            const CronPlace& job, bool after_count, int depth) {
    bool counted = false;
    for (const ShellCommand& command : shell_commands(text)) {
      if (!command.has_program()) continue;
      std::string name = command.program_name();
      bool gated =
          after_count || (counted && (command.joined_by == "&&" || command.joined_by == "then"));
      if (name == "talmail") {
        counted = true;
      } else if (name == "uuxqt") {
        if (!gated) look_.uuxqt.push_back({place, std::string(trimmed(shown)), job});
      } else if (depth < kDeepest) {
        follow(command, shown, place, job, gated, depth + 1);
      }
    }
  }

  // What a command starts that may start uuxqt in turn.
  void follow(const ShellCommand& command, std::string_view shown, const CronPlace& place,
              const CronPlace& job, bool after_count, int depth) {
    std::string name = command.program_name();
    const std::vector<std::string>& words = command.words;
    std::size_t first_argument = command.program + 1;
    if (is_shell(name) || name == "su" || name == "runuser") {
      for (std::size_t at = first_argument; at + 1 < words.size(); ++at) {
        if (words[at] == "-c") return scan(words[at + 1], shown, place, job, after_count, depth);
      }
      if (is_shell(name)) {
        for (std::size_t at = first_argument; at < words.size(); ++at) {
          if (words[at].starts_with('/')) return script(words[at], place, job, after_count, depth);
          if (!words[at].starts_with('-')) return;
        }
      }
    } else if (name == "run-parts") {
      for (std::size_t at = words.size(); at > first_argument; --at) {
        if (words[at - 1].starts_with('-')) continue;
        // A directory relative to where cron left the job is not known here.
        if (!words[at - 1].starts_with('/')) return;
        for (const std::string& entry : names_in(words[at - 1], place)) {
          if (run_parts_name(entry)) {
            script(words[at - 1] + "/" + entry, place, job, after_count, depth);
          }
        }
        return;
      }
    } else if (words[command.program].starts_with('/')) {
      script(words[command.program], place, job, after_count, depth);
    }
  }

  void script(const std::string& file, const CronPlace& started_by, const CronPlace& job,
              bool after_count, int depth) {
    if (!followed_.insert({file, after_count}).second) return;
    dos::StatusOr<std::vector<std::string>> lines = shell_script_lines(on_node(file));
    if (!lines.ok()) {
      if (!not_there(lines.status())) look_.unread.push_back({file, lines.status(), started_by});
      return;
    }
    if (lines->empty()) return;
    ++look_.scripts;
    for (const JoinedLine& line : joined_lines(*lines))
      scan(line.text, line.text, CronPlace{file, line.number}, job, after_count, depth);
  }

  CronLook look_;
  std::set<std::pair<std::string, bool>> followed_;
};

}  // namespace

std::string CronPlace::text() const {
  return file + " line " + std::to_string(line);
}

CronLook look_at_cron() {
  return CronWalk().walk();
}

}  // namespace talmail::ctl
