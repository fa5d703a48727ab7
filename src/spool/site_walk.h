// The site list: the names of the site directories below the spool
// directory, one per line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace talmail {

// What a site list names, or the site list itself may be, for every system
// of the spool, in a layout that knows its systems.
inline constexpr std::string_view kEverySystem = "*";

// The site name of a site list line: the text before the first "#", up to
// its first blank.
std::string_view site_name(std::string_view line);

// The site list as the walk reads it, one site at a time: comment lines are
// passed over, every other line gives its site name.
class SiteList {
 public:
  // Opens the list; is_open() tells whether it could (open_status() why
  // not).
  explicit SiteList(std::string_view boxfile);
  bool is_open() const { return file_.is_open(); }
  const dos::Status& open_status() const { return file_.open_status(); }

  // The next site line; false at the end of the list or when a read failed
  // (read_error() tells).
  bool next(std::string& site);
  // The line number of the site last given, from 1, comments counted.
  int64_t line_number() const { return line_number_; }
  // The whole line of the site last given.
  const std::string& line() const { return line_; }
  int read_error() const { return file_.read_error(); }

 private:
  dos::File file_;
  int64_t length_ = 0;
  int64_t line_number_ = 0;
  std::string line_;
};

}  // namespace talmail
