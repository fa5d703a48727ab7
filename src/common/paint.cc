/*
 * Wraps text in SGR sequences and later makes such output fit for a terminal. The second step
 * knows the sequences only by comparing bytes with kSequences, so a new colour must be listed
 * there too, or its ESC is shown as ^[.
 */
#include "common/paint.h"

#include "common/text.h"

namespace talmail {
namespace {

constexpr std::string_view kHeading = "\x1b[1m";
constexpr std::string_view kProblem = "\x1b[31m";
constexpr std::string_view kWarning = "\x1b[33m";
constexpr std::string_view kPlain = "\x1b[0m";
constexpr std::string_view kSequences[] = {kHeading, kProblem, kWarning, kPlain};

// The length of the sequence of painted() that `text` starts with, 0 when
// none.
std::size_t sequence_at(std::string_view text) {
  for (std::string_view sequence : kSequences)
    if (text.starts_with(sequence)) return sequence.size();
  return 0;
}

}  // namespace

std::string painted(std::string_view text, Paint paint, bool on) {
  if (!on) return std::string(text);
  std::string_view start = paint == Paint::kHeading   ? kHeading
                           : paint == Paint::kProblem ? kProblem
                                                      : kWarning;
  return std::string(start) + std::string(text) + std::string(kPlain);
}

std::string shown_painted(std::string_view output, dos::Terminal terminal) {
  std::string shown;
  std::size_t from = 0;
  for (std::size_t at = output.find('\x1b'); at != std::string_view::npos;
       at = output.find('\x1b', at + 1)) {
    std::size_t length = sequence_at(output.substr(at));
    // An ESC that starts none of the sequences stays in the pending stretch and is shown in caret
    // notation with it.
    if (length == 0) continue;
    shown += shown_on_terminal(output.substr(from, at - from), terminal);
    shown += output.substr(at, length);
    from = at + length;
    // The loop goes on at `at + 1`, so this makes it search from `from` itself, where another
    // sequence may follow directly.
    at = from - 1;
  }
  return shown + shown_on_terminal(output.substr(from), terminal);
}

}  // namespace talmail
