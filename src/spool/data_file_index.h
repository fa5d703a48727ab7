// The data files of a site directory, listed once per scan, and the look-up
// of the first of them (in search order) whose name contains a fragment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace talmail {

class DataFileIndex {
 public:
  // Searches the current directory for "*.d"; the failure when the
  // directory could not be searched.
  dos::Status load();
  bool loaded() const { return loaded_; }

  std::size_t size() const { return names_.size(); }
  const std::string& name(std::size_t index) const { return names_[index]; }

  // The search position of the first name that contains `fragment`, or
  // size() when none does.
  std::size_t first_match(std::string_view fragment) const;

 private:
  std::size_t first_in_range(std::size_t from, std::size_t to) const;

  bool loaded_ = false;
  std::vector<std::string> names_;           // in search order
  std::vector<std::string> reversed_;        // every name reversed, sorted
  std::vector<std::size_t> reversed_index_;  // search position of reversed_[i]
  std::vector<std::size_t> tree_;            // least search position per range
};

// The data file of an execute file's fragment as the run takes it: the
// fragment in capitals, a fragment longer than its room naming none.  The
// search position in `data_files`, or its size() when none matches.
std::size_t find_data_file(std::string_view fragment, const DataFileIndex& data_files);

}  // namespace talmail
