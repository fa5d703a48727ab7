#include "ctl/shell_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace talmail::ctl {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_assignment(std::string_view word) {
  if (word.empty() || !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_')) {
    return false;
  }
  std::size_t at = 1;
  while (at < word.size() &&
         (std::isalnum(static_cast<unsigned char>(word[at])) || word[at] == '_')) {
    ++at;
  }
  return at < word.size() && word[at] == '=';
}

// Words that start a command but are not its program; "nice" and "env" take
// options, "nice -n" a number.
std::size_t program_of(const std::vector<std::string>& words) {
  constexpr std::array<std::string_view, 5> kPlainPrefixes = {"exec", "nohup", "command", "time",
                                                              "builtin"};
  std::size_t at = 0;
  while (at < words.size()) {
    std::string_view word = words[at];
    if (is_assignment(word)) {
      ++at;
    } else if (std::find(kPlainPrefixes.begin(), kPlainPrefixes.end(), word) !=
               kPlainPrefixes.end()) {
      ++at;
    } else if (word == "nice" || word == "env") {
      ++at;
      while (at < words.size() && (words[at].starts_with('-') || is_assignment(words[at]))) {
        bool takes_value =
            (word == "nice" && words[at] == "-n") || (word == "env" && words[at] == "-u");
        at += takes_value ? 2 : 1;
      }
    } else {
      break;
    }
  }
  return at;
}

// Where the command substitution whose text starts at `from` ends: the
// index of its closing ")" (or "`"), quotes heeded; the text's size when
// it does not end.
std::size_t substitution_end(std::string_view text, std::size_t from, char closing) {
  int depth = 0;
  for (std::size_t at = from; at < text.size(); ++at) {
    char c = text[at];
    if (c == '\\') {
      ++at;
    } else if (c == '\'' && closing == ')') {
      std::size_t quote_end = text.find('\'', at + 1);
      if (quote_end == std::string_view::npos) return text.size();
      at = quote_end;
    } else if (c == closing && depth == 0) {
      return at;
    } else if (closing == ')' && c == '(') {
      ++depth;
    } else if (closing == ')' && c == ')') {
      --depth;
    }
  }
  return text.size();
}

// Substitutions in substitutions deeper than this are kept as words, not
// read: a line of a file is up to a megabyte long.
constexpr int kDeepestSubstitution = 16;

class LineReader {
 public:
  LineReader(std::string_view line, int depth) : line_(line), depth_(depth) {}

  std::vector<ShellCommand> read() {
    while (at_ < line_.size() && !comment_)
      step();
    end_command();
    return std::move(commands_);
  }

 private:
  void step() {
    char c = line_[at_];
    if (is_blank(c)) {
      end_word();
      ++at_;
    } else if (c == '#' && !in_word_) {
      comment_ = true;
    } else if (c == '\'') {
      std::size_t quote_end = line_.find('\'', at_ + 1);
      if (quote_end == std::string_view::npos) quote_end = line_.size();
      add_to_word(line_.substr(at_ + 1, quote_end - at_ - 1));
      at_ = quote_end + 1;
    } else if (c == '"') {
      read_double_quoted();
    } else if (c == '\\') {
      if (at_ + 1 < line_.size()) add_to_word(line_.substr(at_ + 1, 1));
      at_ += 2;
    } else if (c == '$' && at_ + 1 < line_.size() && line_[at_ + 1] == '(') {
      add_to_word(substitution(at_ + 2, ')'));
    } else if (c == '`') {
      add_to_word(substitution(at_ + 1, '`'));
    } else if (c == '>' || c == '<' || (c == '&' && next_is('>'))) {
      read_redirection();
    } else if (c == ';' || c == '&' || c == '|') {
      read_operator(c);
    } else if (c == '(' || c == ')') {
      end_command();
      ++at_;
    } else {
      add_to_word(line_.substr(at_, 1));
      ++at_;
    }
  }

  bool next_is(char c) const { return at_ + 1 < line_.size() && line_[at_ + 1] == c; }

  void add_to_word(std::string_view text) {
    word_ += text;
    in_word_ = true;
  }

  // Reads the command substitution whose text starts at `from` into
  // commands of its own, which come before the command it stands in; its
  // text stays in the word as written.
  std::string substitution(std::size_t from, char closing) {
    std::size_t end = substitution_end(line_, from, closing);
    if (depth_ < kDeepestSubstitution) {
      for (ShellCommand& command : LineReader(line_.substr(from, end - from), depth_ + 1).read()) {
        if (command.joined_by.empty()) command.joined_by = "$(";
        commands_.push_back(std::move(command));
      }
    }
    std::size_t start = closing == ')' ? from - 2 : from - 1;
    at_ = end + 1;
    return std::string(line_.substr(start, std::min(at_, line_.size()) - start));
  }

  // Double quotes keep the text one word; the commands of a substitution in
  // them run all the same.
  void read_double_quoted() {
    ++at_;
    std::string text;
    while (at_ < line_.size() && line_[at_] != '"') {
      char c = line_[at_];
      if (c == '\\' && at_ + 1 < line_.size() &&
          std::string_view("\"\\$`").find(line_[at_ + 1]) != std::string_view::npos) {
        text += line_[at_ + 1];
        at_ += 2;
      } else if (c == '$' && next_is('(')) {
        text += substitution(at_ + 2, ')');
      } else if (c == '`') {
        text += substitution(at_ + 1, '`');
      } else {
        text += c;
        ++at_;
      }
    }
    ++at_;
    add_to_word(text);
  }

  // "2>&1", ">/dev/null", ">> file": left out of the words, and so is the
  // file that follows an operator standing alone.
  void read_redirection() {
    bool digits_only = true;
    for (char c : word_)
      digits_only = digits_only && std::isdigit(static_cast<unsigned char>(c));
    if (!digits_only) end_word();
    word_.clear();
    in_word_ = false;
    while (at_ < line_.size() &&
           std::string_view("<>&|-").find(line_[at_]) != std::string_view::npos)
      ++at_;
    bool target_attached = at_ < line_.size() && !is_blank(line_[at_]);
    if (target_attached) {
      skip_word_ = true;
    } else {
      skip_next_word_ = true;
    }
  }

  void read_operator(char c) {
    std::string op(1, c);
    if ((c == '&' || c == '|' || c == ';') && next_is(c)) op += c;
    at_ += op.size();
    end_command();
    joiner_ = op == ";;" ? ";" : op;
  }

  void end_word() {
    if (!in_word_) return;
    std::string word = std::move(word_);
    word_.clear();
    in_word_ = false;
    if (skip_word_) {
      skip_word_ = false;
      return;
    }
    if (skip_next_word_) {
      skip_next_word_ = false;
      return;
    }
    if (current_.words.empty()) {
      // Reserved words where a command would start: some join what follows,
      // the others only frame it.
      if (word == "then" || word == "do" || word == "else") {
        joiner_ = word;
        return;
      }
      for (std::string_view framing :
           {"if", "elif", "while", "until", "!", "{", "}", "fi", "done", "esac"}) {
        if (word == framing) return;
      }
      current_.joined_by = joiner_;
    }
    current_.words.push_back(std::move(word));
  }

  void end_command() {
    end_word();
    if (current_.words.empty()) return;
    current_.program = program_of(current_.words);
    commands_.push_back(std::move(current_));
    current_ = ShellCommand();
  }

  std::string_view line_;
  int depth_;  // of the substitutions around the line
  std::size_t at_ = 0;
  bool comment_ = false;
  std::vector<ShellCommand> commands_;
  ShellCommand current_;
  std::string word_;
  bool in_word_ = false;
  bool skip_word_ = false;       // the word being read is a redirection's target
  bool skip_next_word_ = false;  // the next word is
  std::string joiner_;           // what joins the next command to the one before
};

}  // namespace

std::string ShellCommand::program_name() const {
  if (!has_program()) return "";
  const std::string& program = words[this->program];
  std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

std::vector<ShellCommand> shell_commands(std::string_view line) {
  return LineReader(line, 0).read();
}

}  // namespace talmail::ctl
