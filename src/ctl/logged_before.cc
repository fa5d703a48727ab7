/*
 * The rows are walked twice around one scan of the log. The first walk collects a key for each row
 * that the run will log, the scan counts only lines whose key is among them, and the second walk
 * copies the counts and stamps back. All three build their keys with key_of, from the same four
 * values in the same order; otherwise no line would meet its row.
 */
#include "ctl/logged_before.h"

#include <optional>
#include <unordered_map>

#include "maillog/log_line.h"
#include "report/stamp.h"

namespace talmail::ctl {
namespace {

struct Seen {
  int64_t times = 0;
  std::optional<report::Minute> last;
  std::string last_stamp;
};

// Site, recipient, sender and length, apart by bytes no field holds.
void key_of(std::string_view site, std::string_view user, std::string_view sender, int64_t length,
            std::string& key) {
  key.assign(site).append(1, '\n').append(user).append(1, '\n').append(sender);
  key.append(1, '\n').append(std::to_string(length));
}

}  // namespace

report::LogRead mark_logged_before(const std::string& log_host, std::vector<QueueRow>& rows) {
  std::unordered_map<std::string, Seen> seen;
  std::string key;
  for (const QueueRow& row : rows) {
    if (!row.logged()) continue;
    key_of(row.site, row.recipient, row.sender, row.length, key);
    seen.try_emplace(key);
  }
  if (seen.empty()) return report::LogRead{true, "", ""};
  report::StampReader stamps;
  report::LogRead read = report::scan_log(log_host, 0, [&](std::string_view line) {
    if (!is_record_line(line)) return;
    RecordParts parts;
    if (!written_record_parts(line, parts)) parts = record_parts(line);
    key_of(parts.site, parts.user, parts.sender, parts.amount, key);
    auto found = seen.find(key);
    if (found == seen.end()) return;
    Seen& match = found->second;
    ++match.times;
    report::Stamp stamp = stamps.read(parts.stamp);
    // The first match sets the stamp even when it has no readable date; later ones replace it only
    // when dated and not earlier. After 21:40, an undated line and 21:10 of one day, times is 3
    // and the stamp still 21:40.
    if (match.times == 1 || (stamp.dated && (!match.last || stamp.at >= *match.last))) {
      match.last = stamp.dated ? std::optional<report::Minute>(stamp.at) : std::nullopt;
      match.last_stamp = std::string(parts.stamp);
    }
  });
  if (!read.read) return read;
  for (QueueRow& row : rows) {
    if (!row.logged()) continue;
    key_of(row.site, row.recipient, row.sender, row.length, key);
    // at() finds the key, since the first walk entered one for every row that passes the same
    // logged() test.
    const Seen& match = seen.at(key);
    row.logged_before = match.times;
    row.last_logged = match.last_stamp;
  }
  return read;
}

std::string logged_before_text(const QueueRow& row) {
  std::string times =
      row.logged_before == 1 ? "once" : std::to_string(row.logged_before) + " times";
  return "logged " + times + ", last on " + row.last_logged + ": a run now counts it again";
}

}  // namespace talmail::ctl
