// When the mails of a Linux node's records arrived, as the counted jobs
// beside its log keep it: the log's date stamp is the time of the run that
// counted a mail, its execute file's modification time that of the mail.
// For each record line's text, the local hour of the day of every arrival
// noted for that text: a run logs a line for each recipient, and lines of
// the same text are records of their own, each with its own arrival.
//
// A report loads them only when asked to place its hours by arrival, for
// every record the database has ever noted: a row is the text's 64-bit
// hash and its hour, 16 bytes, sorted once, found by halving.  Rows are
// numbered in 32 bits: 2^32 of them would take 64 GiB.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "report/name_table.h"

namespace talmail::report {

class ArrivalHours {
 public:
  // How a record line's text, without its line end, is known.
  static uint64_t hash_of(std::string_view record) { return name_hash(record); }

  // An arrival of the record line `record` at `hour` (0 to 23).
  void add(std::string_view record, int hour) {
    rows_.push_back({hash_of(record), static_cast<uint8_t>(hour)});
  }
  // Ready to be looked up, once every arrival is added.
  void seal() {
    std::sort(rows_.begin(), rows_.end());
    rows_.shrink_to_fit();
  }

  bool empty() const { return rows_.empty(); }
  std::size_t size() const { return rows_.size(); }

  // The row of the first arrival of the records whose text has `hash`, the
  // earliest hour; none when it has none.
  std::optional<uint32_t> find(uint64_t hash) const {
    auto first =
        std::lower_bound(rows_.begin(), rows_.end(), hash,
                         [](const Row& row, uint64_t wanted) { return row.record_hash < wanted; });
    if (first == rows_.end() || first->record_hash != hash) return std::nullopt;
    return static_cast<uint32_t>(first - rows_.begin());
  }
  // The hour of arrival `k` (from 0, earliest first) of the text whose
  // first arrival is the row `first`; none when it has no more.
  std::optional<int> hour(uint32_t first, uint32_t k) const {
    std::size_t at = std::size_t{first} + k;
    if (at >= rows_.size() || rows_[at].record_hash != rows_[first].record_hash)
      return std::nullopt;
    return rows_[at].hour;
  }

 private:
  struct Row {
    uint64_t record_hash;
    uint8_t hour;
    auto operator<=>(const Row&) const = default;
  };
  static_assert(sizeof(Row) == 16);

  std::vector<Row> rows_;
};

}  // namespace talmail::report
