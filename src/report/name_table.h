// Rows keyed by a name that comes as a view into a line of the log: a name
// is copied once, when it is first met; every later look-up hashes the view
// and compares it in place.  Rows keep the order in which names were first
// met.  Every record looks up its sender among thousands, so the table is
// kept small for the processor's caches: slots of a hash tag and an index,
// the names packed in blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace talmail::report {

// Eight bytes at a time, the last eight (or the last four and the first
// four) loaded whole, overlapping what came before, then mixed: the names
// are short, and a look-up per record makes this hot.
inline uint64_t name_hash(std::string_view name) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const char* at = name.data();
  std::size_t left = name.size();
  uint64_t hash = left * kMultiplier;
  auto mix = [&hash](uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  };
  auto load = [](const char* from, auto word) {
    std::memcpy(&word, from, sizeof word);
    return static_cast<uint64_t>(word);
  };
  if (left >= 8) {
    for (; left > 8; at += 8, left -= 8)
      mix(load(at, uint64_t{}));
    mix(load(at + left - 8, uint64_t{}));
  } else if (left >= 4) {
    mix(load(at, uint32_t{}) << 32 | load(at + left - 4, uint32_t{}));
  } else if (left > 0) {
    auto byte = [at](std::size_t k) {
      return static_cast<uint64_t>(static_cast<unsigned char>(at[k]));
    };
    mix(byte(0) << 16 | byte(left / 2) << 8 | byte(left - 1));
  }
  hash *= 0xBF58476D1CE4E5B9ull;
  return hash ^ (hash >> 31);
}

template <typename Row>
class NameTable {
 public:
  // The row of `name`, made when it is new.  Valid until the next call.
  Row& at(std::string_view name) {
    uint64_t hash = name_hash(name);
    auto tag = static_cast<uint32_t>(hash >> 32);
    if (4 * (entries_.size() + 1) > 3 * slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.index == 0) {
        entries_.push_back({keep(name), Row{}});
        slot = {tag, static_cast<uint32_t>(entries_.size())};
        return entries_.back().row;
      }
      Entry& entry = entries_[slot.index - 1];
      if (slot.tag == tag && entry.name == name) return entry.row;
    }
  }

  // Each name and its row, in the order in which the names were first met.
  template <typename Visit>
  void each(Visit&& visit) const {
    for (const Entry& entry : entries_)
      visit(entry.name, entry.row);
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Slot {
    uint32_t tag;  // the high half of the name's hash
    // Of the name plus one, 0 when the slot is free; four thousand million
    // names are more than any memory holds.
    uint32_t index;
  };
  static constexpr std::size_t kLargestBlock = 64 * 1024;

  // Names stay where they are first kept: a table that grows moves only its
  // slots and views.
  std::string_view keep(std::string_view name) {
    // An empty name may come as a view of nothing at all.
    if (name.empty()) return {};
    if (blocks_.empty() || block_room_ < name.size()) {
      std::size_t size =
          std::max({name.size(), std::size_t{1024}, std::min(2 * block_size_, kLargestBlock)});
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      block_size_ = size;
      block_room_ = size;
    }
    char* place = blocks_.back().get() + (block_size_ - block_room_);
    std::memcpy(place, name.data(), name.size());
    block_room_ -= name.size();
    return std::string_view(place, name.size());
  }

  // At most three quarters of the slots are taken, so a look-up finds its
  // name or a free slot after a few steps.
  void grow() {
    std::vector<Slot> slots(slots_.empty() ? 64 : 2 * slots_.size(), Slot{0, 0});
    std::size_t mask = slots.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      uint64_t hash = name_hash(entries_[k].name);
      std::size_t i = hash & mask;
      while (slots[i].index != 0)
        i = (i + 1) & mask;
      slots[i] = {static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(k + 1)};
    }
    slots_ = std::move(slots);
  }

  // A name's view beside its row: a look-up finds both in one place.
  struct Entry {
    std::string_view name;
    Row row;
  };
  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_size_ = 0;
  std::size_t block_room_ = 0;
};

}  // namespace talmail::report
