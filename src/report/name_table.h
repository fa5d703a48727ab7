// Rows keyed by a name that comes as a view into a line of the log: a name
// is copied once, when it is first met; every later look-up hashes the view
// and compares it in place.  Rows keep the order in which names were first
// met.  Every record looks up its sender among thousands, more than the
// processor's nearest cache holds, so a look-up touches as little as it
// can: a slot of a hash tag and an index, in a small array, then one cache
// line that holds the row and the name's first bytes (most names whole).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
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
  Row& at(std::string_view name) { return at(name, name_hash(name)); }
  // The same, `hash` being name_hash(name).
  Row& at(std::string_view name, uint64_t hash) {
    auto tag = static_cast<uint32_t>(hash >> 32);
    if (4 * (entries_.size() + 1) > 3 * slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.index == 0) {
        entries_.push_back(entry_for(name));
        slot = {tag, static_cast<uint32_t>(entries_.size())};
        return entries_.back().row;
      }
      Entry& entry = entries_[slot.index - 1];
      if (slot.tag == tag && entry.holds(name)) return entry.row;
    }
  }

  // A look-up of the name of `hash` to come: fetching its slot into the
  // cache now, and its entry once the slot is there, hides the wait for
  // memory behind the work in between.  Nothing changes but the cache, and
  // for that very reason the compiler takes a call of them for one it may
  // leave out, unless they are inlined where they are called.
  [[gnu::always_inline]] void fetch_slot(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  [[gnu::always_inline]] void fetch_entry(uint64_t hash) const {
    if (slots_.empty()) return;
    const Slot& slot = slots_[hash & (slots_.size() - 1)];
    if (slot.index == 0) return;
    const char* entry = reinterpret_cast<const char*>(&entries_[slot.index - 1]);
    for (std::size_t line = 0; line < sizeof(Entry); line += kCacheLine)
      __builtin_prefetch(entry + line);
  }

  // Each name and its row, in the order in which the names were first met;
  // the name's view holds while the table is not changed.
  template <typename Visit>
  void each(Visit&& visit) const {
    for (const Entry& entry : entries_)
      visit(entry.name(), entry.row);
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
  static constexpr std::size_t kCacheLine = 64;
  static constexpr std::size_t kFixed = sizeof(Row) + sizeof(const char*) + sizeof(uint32_t);
  // The name's first bytes fill the entry up to the end of its cache line,
  // 16 of them at least: a sender's address of some 30 characters fits.
  static constexpr std::size_t kHead = (kFixed + 16 + kCacheLine - 1) / kCacheLine * kCacheLine -
                                       kFixed;

  // Entries move as the table grows: their rows are copied bytes.
  static_assert(std::is_trivially_copyable_v<Row>);
  struct alignas(kCacheLine) Entry {
    Row row;
    // The whole name, kept in the blocks, when it is longer than the head.
    const char* kept;
    uint32_t size;
    char head[kHead];

    std::string_view name() const { return {size <= kHead ? head : kept, size}; }
    bool holds(std::string_view name) const {
      if (name.size() != size) return false;
      if (size <= kHead) return std::memcmp(head, name.data(), size) == 0;
      return std::memcmp(head, name.data(), kHead) == 0 &&
             std::memcmp(kept + kHead, name.data() + kHead, size - kHead) == 0;
    }
  };

  Entry entry_for(std::string_view name) {
    Entry entry;
    entry.row = Row{};
    entry.size = static_cast<uint32_t>(name.size());
    std::size_t head = std::min(name.size(), kHead);
    // An empty name may come as a view of nothing at all.
    if (head > 0) std::memcpy(entry.head, name.data(), head);
    entry.kept = name.size() > kHead ? keep(name) : nullptr;
    return entry;
  }

  // Long names stay where they are first kept: a table that grows moves
  // only its slots and entries.
  const char* keep(std::string_view name) {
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
    return place;
  }

  // At most three quarters of the slots are taken, so a look-up finds its
  // name or a free slot after a few steps.
  void grow() {
    std::vector<Slot> slots(slots_.empty() ? 64 : 2 * slots_.size(), Slot{0, 0});
    std::size_t mask = slots.size() - 1;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      uint64_t hash = name_hash(entries_[k].name());
      std::size_t i = hash & mask;
      while (slots[i].index != 0)
        i = (i + 1) & mask;
      slots[i] = {static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(k + 1)};
    }
    slots_ = std::move(slots);
  }

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_size_ = 0;
  std::size_t block_room_ = 0;
};

}  // namespace talmail::report
