/*
 * Settles which user a run is checked as and where that name came from. run_user tries its sources
 * in order and returns at the first that serves; unit_user, fed by unit_directories, supplies the
 * middle one. Failures there are not fatal: their reason is added to the source text and the
 * process's effective user is taken instead.
 */
#include "ctl/run_user.h"

#include "platform/console.h"
#include "platform/ownership.h"
#include "platform/text_file.h"

namespace talmail::ctl {
namespace {

constexpr std::string_view kUserKey = "User";

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // The last non-blank exists because a first one was found. For "  news\t" first is 2 and the
  // last is 5, so 4 characters are kept. The result is a view into the caller's text.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

std::vector<std::string> unit_directories() {
  const std::vector<std::string> standard = {"/etc/systemd/system", "/usr/lib/systemd/system",
                                             "/lib/systemd/system"};
  std::optional<std::string> path = dos::getenv("SYSTEMD_UNIT_PATH");
  if (!path) return standard;
  std::vector<std::string> directories;
  std::size_t start = 0;
  for (std::size_t colon = path->find(':'); colon != std::string::npos;
       colon = path->find(':', start)) {
    if (colon > start) directories.push_back(path->substr(start, colon - start));
    start = colon + 1;
  }
  // Takes the part behind the last colon. "/a::/b" gives "/a" and "/b", as empty parts are
  // dropped.
  if (start < path->size()) directories.push_back(path->substr(start));
  if (!path->empty() && path->back() == ':') {
    directories.insert(directories.end(), standard.begin(), standard.end());
  }
  return directories;
}

std::optional<UnitUser> unit_user(const std::vector<std::string>& directories,
                                  std::string_view unit) {
  for (const std::string& directory : directories) {
    std::string file = directory + "/" + std::string(unit);
    dos::File opened = dos::File::open_host(file, "r");
    if (!opened.is_open()) {
      // Only an absent file lets the search go on; any other failure ends it, since a later
      // directory's file would be one this file overrides.
      if (opened.open_status().error() == ENOENT) continue;
      return UnitUser{"", file, opened.open_status().file_reason()};
    }
    // Without a User= (or with an empty one) systemd runs the unit as root.
    std::string user = dos::user_name(dos::kSuperuser);
    std::string line;
    while (opened.read_line(line)) {
      std::size_t equals = line.find('=');
      if (equals == std::string::npos ||
          trimmed(std::string_view(line).substr(0, equals)) != kUserKey)
        continue;
      std::string_view value = trimmed(std::string_view(line).substr(equals + 1));
      // Each User= replaces the one before, so "User=news" followed by "User=" ends as root. The
      // value is copied because it points into line, which the next read overwrites.
      user = value.empty() ? dos::user_name(dos::kSuperuser) : std::string(value);
    }
    // A user found before a failed read is discarded, as a later User= might have changed it.
    if (opened.read_error() != 0) return UnitUser{"", file, dos::error_text(opened.read_error())};
    return UnitUser{user, file, ""};
  }
  return std::nullopt;
}

RunUser run_user(const std::string& named, LayoutKind layout) {
  // A name given this way is kept even when the lookup finds no id; there is no fallback.
  if (!named.empty()) return {named, dos::user_named(named), "--as"};
  std::string source = "the user running the check";
  std::optional<UnitUser> unit = spool_layout(layout).delivered_by_uuxqt()
                                     ? unit_user(unit_directories(), kNodeUnit)
                                     : std::nullopt;
  if (unit && !unit->error.empty()) {
    source += ", since " + unit->unit_file + " cannot be read: " + unit->error;
  } else if (unit) {
    std::optional<uint32_t> id = dos::user_named(unit->user);
    if (id) return {unit->user, id, "User= of " + unit->unit_file};
    source += ", since the user " + unit->user + " of " + unit->unit_file + " is not there";
  }
  uint32_t self = dos::effective_user();
  return {dos::user_name(self), self, source};
}

}  // namespace talmail::ctl
