// The name of an archive of the mail log: the log's own name and the days
// of the first and last record it holds, "mailadm-1996-03-02-1996-04-15",
// with ".gz" behind it when it is compressed.  The archive names its files
// so, and the report finds a log's archives beside it by it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talmail {

inline constexpr std::string_view kGzipSuffix = ".gz";

// `first` and `last` are days written YYYY-MM-DD.
std::string archive_name(std::string_view log_name, std::string_view first, std::string_view last,
                         bool gzip);

struct ArchiveName {
  std::string_view first;  // YYYY-MM-DD, a view into the name read
  std::string_view last;
  bool gzip = false;
};

// What `name` says when it names an archive of the log `log_name`, the
// log's name in any letter case, as a DOS name is; none when it names none.
std::optional<ArchiveName> read_archive_name(std::string_view log_name, std::string_view name);

}  // namespace talmail
