#include "spool/job_notes.h"

#include <algorithm>

#include "common/text.h"

namespace talmail {
namespace {

constexpr std::string_view kJobWord = "job ";
constexpr std::string_view kCountedWord = "counted ";

// The next blank-separated word of `rest`, taken off it; empty at its end.
std::string_view next_word(std::string_view& rest) {
  std::size_t blank = rest.find(' ');
  std::string_view word = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return word;
}

// "<stamp> <site> <name>"; none when a part is missing.
std::optional<NotedJob> job_of(std::string_view rest) {
  NotedJob job;
  job.stamp = next_word(rest);
  job.site = next_word(rest);
  job.name = rest;
  if (job.stamp.empty() || job.site.empty() || job.name.empty()) return std::nullopt;
  return job;
}

std::string job_text(const NotedJob& job) {
  return job.stamp + " " + job.site + " " + job.name + "\n";
}

}  // namespace

std::string walk_mark(std::string_view identity) {
  return "walk " + std::string(identity) + " ";
}

std::string job_note_line(int64_t offset, const NotedJob& job) {
  return std::string(kJobWord) + std::to_string(offset) + " " + job_text(job);
}

JobNotes::JobNotes(std::string_view note) {
  // The first line is the run's own.
  std::size_t end = note.find('\n');
  note = end == std::string_view::npos ? std::string_view() : note.substr(end + 1);
  while (!note.empty()) {
    end = note.find('\n');
    std::string_view line = note.substr(0, end);
    note = end == std::string_view::npos ? std::string_view() : note.substr(end + 1);
    if (line.starts_with(kCountedWord)) {
      if (std::optional<NotedJob> job = job_of(line.substr(kCountedWord.size())))
        counted_.insert(std::move(*job));
    } else if (line.starts_with(kJobWord)) {
      std::string_view rest = line.substr(kJobWord.size());
      int64_t offset = leading_number(next_word(rest));
      std::optional<NotedJob> job = job_of(rest);
      if (offset >= 0 && job) walk_.emplace_back(offset, std::move(*job));
    }
  }
}

// The records are appended in the order of their notes: only the last one
// can be torn, and a last line without its line end is that record.
void JobNotes::walk_ended(const std::optional<LogEnd>& log) {
  if (log) {
    int64_t torn = -1;
    if (!log->line_ended) {
      for (const auto& [offset, job] : walk_) {
        if (offset < log->length) torn = std::max(torn, offset);
      }
    }
    for (auto& [offset, job] : walk_) {
      if (offset < log->length && offset != torn) counted_.insert(std::move(job));
    }
  }
  walk_.clear();
}

void JobNotes::noted(int64_t offset, NotedJob job) {
  read_.insert(job);
  walk_.emplace_back(offset, std::move(job));
}

bool JobNotes::counted(const NotedJob& job) {
  if (!counted_.contains(job)) return false;
  met_.insert(job);
  return true;
}

void JobNotes::site_listed(std::string_view site) {
  listed_.emplace(site);
}

std::string JobNotes::kept_lines() const {
  std::string lines;
  for (const NotedJob& job : counted_) {
    if (met_.contains(job) || read_.contains(job) || !listed_.contains(job.site))
      lines += std::string(kCountedWord) + job_text(job);
  }
  return lines;
}

}  // namespace talmail
