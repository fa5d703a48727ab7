#include "report/log_source.h"

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include "board/file_names.h"
#include "board/lock_note.h"
#include "common/line_scan.h"
#include "maillog/archive_name.h"
#include "maillog/log_line.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/lock.h"
#include "platform/memory.h"
#include "platform/processors.h"
#include "platform/text_file.h"
#include "report/gzip_source.h"
#include "report/log_parts.h"

namespace talmail::report {
namespace {

std::string failure(const std::string& file, const std::string& reason) {
  return file + ": " + reason;
}

std::string failure(const std::string& file, const dos::Status& failed) {
  return failure(file, failed.file_reason());
}

// A log is counted in parts of this size at least, as many at once as the
// process has processors, up to eight: every part holds a table of all the
// senders it meets, memory grows with the parts, and the parts wait for
// memory more than for processors, so that more of them take no less time.
// A small log is counted in one pass.
constexpr int64_t kPartBytes = 4 << 20;
constexpr int64_t kMostParts = 8;
// The address space one more part may take: its thread's stack (8 MiB), the
// malloc arena a thread may reserve (64 MiB), its stream's buffer (up to
// 4 MiB while it holds a longest line of 1 MiB) and its tables.
constexpr int64_t kPartAddressSpace = 96 << 20;

// As many parts as the process has processors to run them on, up to
// eight, and no more than the address space left holds (ulimit -v), one part
// at least.  Parts that share a processor only take turns, each with tables
// of its own that crowd the others out of its caches.
int64_t parts_at_once() {
  int64_t parts = std::min<int64_t>(dos::processors_available(), kMostParts);
  if (std::optional<int64_t> left = dos::address_space_left()) {
    parts = std::min(parts, *left / kPartAddressSpace);
  }
  return std::max<int64_t>(parts, 1);
}

// Where the parts of a log of `length` bytes begin, at most `most` parts.
// An inflated file has one reader, and no length to part it by.
std::vector<int64_t> starts_of(int64_t length, int64_t most) {
  if (length == INT64_MAX) return {0};
  return part_starts(length, kPartBytes, most);
}

// Every line of the log up to `length`, read as the rewrite reads it and
// ending where the rewrite's passes end.  The failure when the file could
// not be read that far.
dos::Status count_lines(dos::File& log, int64_t length, LogTally& tally) {
  return count_in_parts(log, length, starts_of(length, parts_at_once()), tally);
}

// Why a log could not be counted, from the error number of what failed.
std::string read_failure(int error) {
  if (error == ENOMEM) return "not enough memory to count it, even in one part";
  if (error == EBADMSG) return "read error: no gzip data, or damaged";
  return "read error: " + dos::error_text(error);
}

// The shared lock, when there is a lock file: a log that no run has worked
// on yet has none, and is read without.
bool lock_log(const std::string& given, const std::string& host, int wait_seconds,
              dos::FileLock& lock, LogRead& result) {
  dos::StatusOr<std::string> lock_file = dos::find_beside(host, kLockName);
  if (!lock_file.ok()) {
    if (lock_file.status().error() == ENOENT) return true;
    result.error = failure(given, "cannot look for its lock file: " + lock_file.status().reason());
    return false;
  }
  switch (lock.acquire_shared_host(*lock_file, wait_seconds)) {
    case dos::LockResult::kLocked:
    case dos::LockResult::kMissing:
      return true;
    case dos::LockResult::kBusy:
      result.error = failure(given, "busy: a talmail run still holds " + *lock_file + " after " +
                                        std::to_string(wait_seconds) + " s");
      return false;
    case dos::LockResult::kReadersOnly:
    case dos::LockResult::kRefused:
    case dos::LockResult::kFailed:
      break;
  }
  result.error = failure(*lock_file, "cannot lock it: " + lock.failure().reason());
  return false;
}

// Whether `noted`, the name under which the note puts a trace back, is the
// log `host`: its stored name, or, while a rewrite has moved it away, its
// name as given.
bool names_log(const std::string& noted, const std::string& host) {
  std::string name = host.substr(host.find_last_of('/') + 1);
  if (noted == name) return true;
  return dos::upper_case(noted) == dos::upper_case(name) && !dos::find_beside(host, name).ok();
}

// The temporary file beside `host`, when it is a plain file: open, with
// `noted` telling whether the lock note gives it as this very log, moved
// away by a rewrite that did not end (another log's trace, or nobody's, says
// nothing of this log).  Not open, holding its failure, when it could not be
// opened.
// `path` receives its host path.
std::optional<dos::File> open_trace(const std::string& host, const dos::FileLock& lock,
                                    std::string& path, bool& noted) {
  noted = false;
  dos::StatusOr<std::string> temporary = dos::find_beside(host, kTempName);
  if (!temporary.ok() || !dos::is_plain_file(*temporary)) return std::nullopt;
  path = *temporary;
  dos::File trace = dos::File::open_host(path, "r", dos::CtrlZ::kOrdinary);
  if (!trace.is_open()) return trace;
  dos::StatusOr<std::string> note = lock.read_note();
  std::optional<std::string> name =
      note.ok() ? noted_log_name(*note, trace.identity()) : std::nullopt;
  noted = name && names_log(*name, host);
  return trace;
}

// What a reader reads: the log `given`, or the copy that an interrupted
// rewrite left, which the next run restores, chosen and measured under the
// shared lock and read after it is let go.  The open file stays the one
// chosen whatever a run does next: its rewrite renames the file away and
// writes a new one, its walk appends behind the length noted.  So a run
// never waits for a reader longer than it takes to open and measure a file.
struct OpenedLog {
  dos::File file;
  int64_t length = 0;
  std::string name;  // as the messages give it
};

// The name by which the report calls `file`, found beside the log `given`:
// the log's path with the file's name in the place of its own.
std::string named_beside(const std::string& given, const std::string& file) {
  std::size_t name_at = given.find_last_of(dos::has_drive(given) ? "\\/:" : "/");
  return (name_at == std::string::npos ? "" : given.substr(0, name_at + 1)) + file;
}

// The archives beside the log `host`, found by their names, opened; an
// archive is whole once it has its name, and the log's lock keeps another
// from being made or removed meanwhile.
bool open_archives(const std::string& given, const std::string& host,
                   std::vector<OpenedLog>& archives, LogRead& result) {
  dos::StatusOr<std::vector<std::string>> names = dos::plain_files_beside(host);
  if (!names.ok()) {
    result.error = failure(given, "cannot look for its archives: " + names.status().reason());
    return false;
  }
  std::string log_name = host.substr(host.find_last_of('/') + 1);
  for (const std::string& name : *names) {
    if (!read_archive_name(log_name, name)) continue;
    OpenedLog& archive = archives.emplace_back();
    archive.name = named_beside(given, name);
    std::string path = host.substr(0, host.size() - log_name.size()) + name;
    archive.file = dos::File::open_host(path, "r", dos::CtrlZ::kOrdinary);
    if (!archive.file.is_open()) {
      result.error = failure(archive.name, archive.file.open_status());
      return false;
    }
    archive.length = get_file_len(archive.file);
  }
  return true;
}

bool open_log(const std::string& given, int wait_seconds, OpenedLog& opened, LogRead& result,
              std::vector<OpenedLog>* archives = nullptr) {
  dos::StatusOr<std::string> found = dos::host_path_of_dos_or_host(given);
  if (!found.ok()) {
    result.error = failure(given, found.status());
    return false;
  }
  const std::string& host = found.value();
  dos::FileLock lock;
  if (!lock_log(given, host, wait_seconds, lock, result)) return false;
  // No run holds the lock now, so a temporary file is no rewrite at work.
  std::string source = host;
  bool noted = false;
  std::string trace_path;
  std::optional<dos::File> trace = open_trace(host, lock, trace_path, noted);
  if (trace && (noted || !trace->is_open())) {
    source = trace_path;
    opened.file = std::move(*trace);
    result.note = failure(given, "an interrupted rewrite left " + source +
                                     "; reporting on it, the log that the next talmail run "
                                     "restores");
  } else {
    opened.file = dos::File::open_host(source, "r", dos::CtrlZ::kOrdinary);
  }
  opened.name = source == host ? given : source;
  if (!opened.file.is_open()) {
    result.error = failure(opened.name, opened.file.open_status());
    return false;
  }
  // The length is known from the open: a stream that only reads never
  // loses it.
  opened.length = get_file_len(opened.file);
  return !archives || open_archives(given, host, *archives, result);
}

}  // namespace

LogRead read_log(const std::string& given, int wait_seconds, LogTally& tally) {
  LogRead result;
  OpenedLog log;
  if (!open_log(given, wait_seconds, log, result)) return result;
  if (dos::Status counted = count_lines(log.file, log.length, tally); !counted.ok()) {
    result.error = failure(log.name, read_failure(counted.error()));
    return result;
  }
  result.read = true;
  return result;
}

namespace {

// A file of a chain ready to be counted: plain, or inflated as it is read,
// and the stamp of its first dated record, by which the files are put in
// order.
struct ChainFile {
  OpenedLog log;
  std::optional<Minute> first;
};

// The stamp of the first record line that has a date, read from a stream
// of its own.
std::optional<Minute> first_dated_record(dos::File reader, int64_t length) {
  std::optional<Minute> found;
  scan_stored_lines(reader, length, [&found](std::string_view line, bool, int64_t) {
    if (is_amount_line(line) || is_total_line(line) || !is_record_line(line)) return false;
    found = parse_stamp(record_parts(line).stamp);
    return found.has_value();
  });
  return found;
}

// The file of `log` as the chain reads it: a gzip file inflated, its
// length then that of the stream, which ends where the data does.
// `in_order`: the file is one of several, to be put in order by its first
// dated record.
bool ready(OpenedLog& log, bool in_order, ChainFile& file, LogRead& result) {
  bool gzip = holds_gzip(log.file);
  if (log.file.read_error() != 0) {
    result.error = failure(log.name, "read error: " + dos::error_text(log.file.read_error()));
    return false;
  }
  std::optional<dos::File> peek;
  if (in_order) {
    peek = log.file.another_reader();
    if (!peek->is_open()) {
      result.error = failure(log.name, peek->open_status());
      return false;
    }
  }
  if (gzip) {
    if (peek) peek = inflated(std::move(*peek), dos::CtrlZ::kOrdinary);
    log.file = inflated(std::move(log.file), dos::CtrlZ::kOrdinary);
    log.length = INT64_MAX;
  }
  if (peek) file.first = first_dated_record(std::move(*peek), log.length);
  file.log = std::move(log);
  return true;
}

// Every file of the chain open, each once, under the lock of its log.
bool open_chain(const std::vector<std::string>& given, bool archives, int wait_seconds,
                std::vector<ChainFile>& chain, LogRead& result) {
  std::vector<OpenedLog> opened;
  for (const std::string& log : given) {
    OpenedLog live;
    // In front of their log: an archive of a day comes before the log that
    // goes on from that day.
    if (!open_log(log, wait_seconds, live, result, archives ? &opened : nullptr)) return false;
    opened.push_back(std::move(live));
  }
  std::vector<std::string> identities;
  std::vector<OpenedLog> once;
  for (OpenedLog& log : opened) {
    std::string identity = log.file.identity();
    if (std::find(identities.begin(), identities.end(), identity) != identities.end()) continue;
    identities.push_back(identity);
    once.push_back(std::move(log));
  }
  for (OpenedLog& log : once)
    if (!ready(log, once.size() > 1, chain.emplace_back(), result)) return false;
  // Files without a dated record (a log whose records all went into its
  // archives) go last, in the order given.
  std::stable_sort(chain.begin(), chain.end(), [](const ChainFile& a, const ChainFile& b) {
    return a.first && (!b.first || *a.first < *b.first);
  });
  return true;
}

// Files of a chain that one thread counts one after the other into one
// tally: [from, to) of the chain's files.
struct FileGroup {
  std::size_t from = 0;
  std::size_t to = 0;
  LogTally tally;
  std::vector<LogChain::FileEnd> ends;
  // Where a group of one file is counted in parts at once, and the number
  // in the chain of its first part: a group of several hands its lines on
  // as one part.
  std::vector<int64_t> starts = {0};
  std::size_t first_part = 0;
  int error = 0;           // the error number of what failed
  std::size_t failed = 0;  // the file it failed in
};

// The chain's files in `count` groups of files that follow on, about equal
// in bytes; an inflated file, whose length is not known, as one of the
// average.
std::vector<FileGroup> groups_of(const std::vector<ChainFile>& files, std::size_t count,
                                 const LogChain& chain) {
  std::vector<int64_t> sizes;
  int64_t known = 0;
  for (const ChainFile& file : files) {
    sizes.push_back(file.log.length == INT64_MAX ? -1 : file.log.length);
    if (sizes.back() > 0) known += sizes.back();
  }
  int64_t average = known / static_cast<int64_t>(files.size()) + 1;
  int64_t total = 0;
  for (int64_t& size : sizes) {
    if (size < 0) size = average;
    total += size;
  }
  std::vector<FileGroup> groups;
  int64_t counted = 0;
  for (std::size_t k = 0; k < files.size(); ++k) {
    // A new group where the bytes so far have passed the share of the
    // groups made, and as many files are left as groups to make.
    auto made = static_cast<int64_t>(groups.size());
    bool share_reached = counted >= total / static_cast<int64_t>(count) * made;
    if (groups.empty() || (groups.size() < count && share_reached) ||
        files.size() - k <= count - groups.size()) {
      groups.push_back({k, k, chain.fresh(), {}});
    }
    groups.back().to = k + 1;
    counted += sizes[k];
  }
  return groups;
}

// `lines` as a group sees them: its parts numbered from `first`.
PartLines numbered_from(const PartLines& lines, std::size_t first) {
  return {
      [&lines, first](std::size_t from, std::size_t to) { lines.begin(first + from, first + to); },
      [&lines, first](std::size_t part, std::string_view line) { lines.take(first + part, line); }};
}

// A group of one file in parts at once, as a log alone is counted; of
// several, one after the other straight into one tally, each file in one
// pass: no tables of its own for each file, none to join.  Each line is
// handed on to `lines` too when given.
void count_group(std::vector<ChainFile>& files, FileGroup& group, const PartLines* lines) {
  try {
    std::optional<PartLines> numbered;
    if (lines) numbered = numbered_from(*lines, group.first_part);
    const PartLines* handed = numbered ? &*numbered : nullptr;
    for (std::size_t k = group.from; k < group.to; ++k) {
      OpenedLog& log = files[k].log;
      dos::Status counted;
      if (group.to - group.from == 1) {
        counted = count_in_parts(log.file, log.length, group.starts, group.tally, handed);
      } else {
        if (k > group.from) group.tally.end_file();
        counted = count_on(log.file, log.length, group.tally, handed);
      }
      if (!counted.ok()) {
        group.error = counted.error();
        group.failed = k;
        return;
      }
      group.ends.push_back(LogChain::end_of(log.name, group.tally, files[k].first));
    }
  } catch (const std::bad_alloc&) {
    group.error = ENOMEM;
    group.failed = group.from;
  }
}

// The files of a chain in as many groups at once as a log has parts, each
// group's tally joined to the chain's in their order; their lines handed
// on to `lines` too when given, the groups' parts numbered on in order.
LogRead count_chain(std::vector<ChainFile>& files, LogChain& chain, const PartLines* lines) {
  LogRead result;
  auto at_once = static_cast<std::size_t>(parts_at_once());
  std::vector<FileGroup> groups = groups_of(files, std::min(at_once, files.size()), chain);
  auto parts_each = static_cast<int64_t>(std::max<std::size_t>(1, at_once / groups.size()));
  std::size_t parts = 0;
  for (FileGroup& group : groups) {
    if (group.to - group.from == 1)
      group.starts = starts_of(files[group.from].log.length, parts_each);
    group.first_part = parts;
    parts += group.starts.size();
  }
  if (lines) lines->begin(0, parts);
  count_each_at_once(groups.size(), [&](std::size_t k) { count_group(files, groups[k], lines); });
  for (FileGroup& group : groups) {
    if (group.error != 0) {
      result.error = failure(files[group.failed].log.name, read_failure(group.error));
      return result;
    }
    chain.add_group(std::move(group.tally), std::move(group.ends));
  }
  result.read = true;
  return result;
}

LogRead read_lines_of_chain(const std::vector<std::string>& given, bool archives, int wait_seconds,
                            LogChain& chain, const PartLines* lines) {
  LogRead result;
  std::vector<ChainFile> files;
  // Memory that runs out for the files and their streams, where no
  // counting of parts has room to fall back on one pass, fails the log.
  try {
    if (!open_chain(given, archives, wait_seconds, files, result)) return result;
    LogRead counted = count_chain(files, chain, lines);
    if (!result.note.empty()) counted.note = result.note;
    return counted;
  } catch (const std::bad_alloc&) {
    result.read = false;
    result.error = failure(given.back(), read_failure(ENOMEM));
    return result;
  }
}

}  // namespace

LogRead read_chain(const std::vector<std::string>& given, bool archives, int wait_seconds,
                   LogChain& chain) {
  return read_lines_of_chain(given, archives, wait_seconds, chain, nullptr);
}

LogRead read_chain(const std::vector<std::string>& given, bool archives, int wait_seconds,
                   LogChain& chain, const PartLines& lines) {
  return read_lines_of_chain(given, archives, wait_seconds, chain, &lines);
}

LogRead scan_log(const std::string& given, int wait_seconds,
                 const std::function<void(std::string_view)>& take) {
  LogRead result;
  OpenedLog log;
  if (!open_log(given, wait_seconds, log, result)) return result;
  scan_stored_lines(log.file, log.length, [&take](std::string_view line, bool, int64_t) {
    take(line);
    return false;
  });
  if (log.file.read_error() != 0) {
    result.error = failure(log.name, "read error: " + dos::error_text(log.file.read_error()));
    return result;
  }
  result.read = true;
  return result;
}

}  // namespace talmail::report
