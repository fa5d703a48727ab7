#include "platform/host_time.h"

#include <cstring>
#include <ctime>

namespace dos {

// Dates and date stamps are short; longer text is none of them.
bool parse_time(std::string_view text, const char* format, CivilTime& time) {
  // The programs never change their locale, so the parser reads the month
  // names of the "C" locale, which are the ones TALMAIL writes.
  char terminated[32];
  if (text.size() >= sizeof terminated) return false;
  std::memcpy(terminated, text.data(), text.size());
  terminated[text.size()] = '\0';
  std::tm parts{};
  const char* end = ::strptime(terminated, format, &parts);
  if (end != terminated + text.size()) return false;
  time = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
  return true;
}

CivilTime local_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::optional<int> local_hour(int64_t ns) {
  constexpr int64_t kPerSecond = 1'000'000'000;
  // Whole seconds towards the past: a moment before the epoch too.
  int64_t seconds = ns / kPerSecond - (ns % kPerSecond < 0);
  auto at = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&at, &local) == nullptr) return std::nullopt;
  return local.tm_hour;
}

}  // namespace dos
