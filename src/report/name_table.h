// Rows keyed by a name that comes as a view into a line of the log: a name
// is copied once, when it is first met; every later look-up hashes the view
// and compares it in place.  Rows keep the order in which names were first
// met.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talmail::report {

template <typename Row>
class NameTable {
 public:
  struct Entry {
    std::string name;
    std::size_t hash;
    Row row;
  };

  // The row of `name`, made when it is new.  Valid until the next call.
  Row& at(std::string_view name) {
    std::size_t hash = std::hash<std::string_view>{}(name);
    if (2 * (entries_.size() + 1) > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      std::size_t slot = slots_[i];
      if (slot == 0) {
        entries_.push_back({std::string(name), hash, Row{}});
        slots_[i] = entries_.size();
        return entries_.back().row;
      }
      Entry& entry = entries_[slot - 1];
      if (entry.hash == hash && entry.name == name) return entry.row;
    }
  }

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  // Slots hold an entry's index plus one, 0 when free; at most half are
  // taken, so a look-up finds a free slot after a few steps.
  void grow() {
    std::vector<std::size_t> slots(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    std::size_t mask = slots.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      std::size_t i = entries_[k].hash & mask;
      while (slots[i] != 0)
        i = (i + 1) & mask;
      slots[i] = k + 1;
    }
    slots_ = std::move(slots);
  }

  std::vector<std::size_t> slots_;
  std::vector<Entry> entries_;
};

}  // namespace talmail::report
