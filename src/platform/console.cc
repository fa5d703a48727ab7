/*
 * Handles console output, terminal queries, the environment, local time stamps and error texts.
 * print() may leave its text in the buffer of stdout; write_standard_output() and perror() flush
 * it. The kind of terminal is settled once for the whole process, while the current stamp is kept
 * per thread until the second changes.
 */
#include "platform/console.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace dos {

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

Status write_standard_output(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The stream's error flag stays set, so an earlier print() that failed is reported here too.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return Status();
  return Status::from_errno("writing", "standard output");
}

Terminal terminal() {
  static const Terminal kind = [] {
    if (!::isatty(STDOUT_FILENO)) return Terminal::kNone;
    // nl_langinfo() answers for the locale in force, so the environment's is set for this one
    // question and "C" put back.
    std::setlocale(LC_CTYPE, "");
    bool utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8 ? Terminal::kUtf8 : Terminal::kOther;
  }();
  return kind;
}

std::optional<int> terminal_columns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return size.ws_col;
}

void clrscr() {
  if (::isatty(STDOUT_FILENO)) print("\x1b[2J\x1b[H");
}

void perror(std::string_view prefix, int error) {
  std::string text(prefix);
  text += ": ";
  text += error_text(error);
  text += '\n';
  // Flushed first, so that earlier output comes out ahead of the error.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::optional<std::string> getenv(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable gives none, one set to nothing an empty string.
  if (!value) return std::nullopt;
  return std::string(value);
}

// A scan stamps thousands of records a second: the stamp is made once a
// second.
std::string local_date_stamp() {
  thread_local int64_t stamped_at = -1;
  thread_local std::string stamp;
  int64_t now = std::time(nullptr);
  // Unequal rather than later: a clock set back also makes a new stamp.
  if (now != stamped_at) {
    stamp = local_date_stamp(now);
    stamped_at = now;
  }
  return stamp;
}

std::string local_date_stamp(int64_t seconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&when, &local);
  // Month 2 and year 94 give "05-Mar-1994 09:12", 17 characters.
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d", local.tm_mday, kMonths[local.tm_mon],
                local.tm_year + 1900, local.tm_hour, local.tm_min);
  return text;
}

std::string error_text(int error) {
  return std::strerror(error);
}

std::string file_error_text(int error) {
  return error == EINVAL ? "not a plain file" : error_text(error);
}

}  // namespace dos
