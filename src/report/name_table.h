// Rows keyed by a name that comes as a view into a line of the log: a name
// is copied once, when it is first met; every later look-up hashes the view
// and compares it in place.  Rows keep the order in which names were first
// met.  Every record looks up its sender among thousands,
// more than the processor's nearest cache holds, so a look-up touches as little as it can: a slot
// of a hash tag and an index, in a small array, then one cache line that holds the row and the
// name's first bytes (most names whole).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "report/text_blocks.h"

namespace talmail::report {

// The 128-bit product of `a` and `b`, its halves folded into one: each
// bit of either factor moves many bits of the result, in one instruction.
inline uint64_t folded_product(uint64_t a, uint64_t b) {
  __extension__ using Product = unsigned __int128;
  Product product = static_cast<Product>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Sixteen bytes at a time, folded into one product each; of the last
// sixteen (or eight, or four) the first and the last eight (or four) are
// loaded whole, overlapping what came before.  The names are short, and a
// look-up per record makes this hot: a sender's address of some 30
// characters takes three products.
inline uint64_t name_hash(std::string_view name) {
  constexpr uint64_t kSeed = 0xA0761D6478BD642Full;
  constexpr uint64_t kOdd = 0xE7037ED1A0B428DBull;
  constexpr uint64_t kLast = 0x8EBC6AF09C88C6E3ull;
  const char* at = name.data();
  std::size_t left = name.size();
  auto load = [](const char* from, auto word) {
    std::memcpy(&word, from, sizeof word);
    return static_cast<uint64_t>(word);
  };
  uint64_t hash = kSeed;
  uint64_t first = 0;
  uint64_t last = 0;
  if (left > 16) {
    for (; left > 16; at += 16, left -= 16)
      hash = folded_product(load(at, uint64_t{}) ^ kOdd, load(at + 8, uint64_t{}) ^ hash);
    first = load(at + left - 16, uint64_t{});
    last = load(at + left - 8, uint64_t{});
  } else if (left >= 8) {
    first = load(at, uint64_t{});
    last = load(at + left - 8, uint64_t{});
  } else if (left >= 4) {
    first = load(at, uint32_t{});
    last = load(at + left - 4, uint32_t{});
  } else if (left > 0) {
    auto byte = [at](std::size_t k) {
      return static_cast<uint64_t>(static_cast<unsigned char>(at[k]));
    };
    first = byte(0) << 16 | byte(left / 2) << 8 | byte(left - 1);
  }
  hash = folded_product(first ^ kOdd, last ^ hash);
  return folded_product(hash ^ kLast, name.size() ^ kOdd);
}

// Whether the `size` bytes at `a` and `b` are the same: eight at a time,
// the last eight loaded whole, overlapping what came before.  A look-up
// compares a short name once, and a library call costs more than that.
inline bool same_bytes(const char* a, const char* b, std::size_t size) {
  auto load = [](const char* from, auto word) {
    std::memcpy(&word, from, sizeof word);
    return word;
  };
  if (size >= 8) {
    for (std::size_t at = 0; at + 8 < size; at += 8) {
      if (load(a + at, uint64_t{}) != load(b + at, uint64_t{})) return false;
    }
    return load(a + size - 8, uint64_t{}) == load(b + size - 8, uint64_t{});
  }
  if (size >= 4) {
    return load(a, uint32_t{}) == load(b, uint32_t{}) &&
           load(a + size - 4, uint32_t{}) == load(b + size - 4, uint32_t{});
  }
  for (std::size_t at = 0; at < size; ++at) {
    if (a[at] != b[at]) return false;
  }
  return true;
}

template <typename Row>
class NameTable {
  struct Entry;

 public:
  // The row of `name`, made when it is new.  Rows never move: it stays
  // where it is as long as the table.
  Row& at(std::string_view name) { return at(name, name_hash(name)); }
  // The same, `hash` being name_hash(name).  The look-up of a name met
  // before is inlined where it is called, a few steps for every record;
  // a new name takes the call.
  [[gnu::always_inline]] Row& at(std::string_view name, uint64_t hash) {
    if (slots_.empty()) return add(name, hash);
    uint32_t tag = tag_of(hash);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      Slot slot = slots_[i];
      if (slot.index == 0) return add(name, hash);
      if (slot.tag != tag) continue;
      Entry& entry = entry_at(slot.index - 1);
      if (entry.holds(name)) return entry.row;
    }
  }

  // A look-up in two steps, for names that come many at a time: guess()
  // finds the row that the name's slot points to and fetches it into the
  // cache, found() compares its name, by which time it has come.  The
  // table may meet new names and grow in between: a guess counts only once
  // its name is compared, so one that is wrong costs the whole look-up,
  // never a wrong row.
  class Guess {
    friend class NameTable;
    Entry* entry_ = nullptr;
  };
  [[gnu::always_inline]] Guess guess(uint64_t hash) {
    Guess guess;
    if (slots_.empty()) return guess;
    uint32_t tag = tag_of(hash);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask; slots_[i].index != 0; i = (i + 1) & mask) {
      if (slots_[i].tag != tag) continue;
      Entry& entry = entry_at(slots_[i].index - 1);
      for (std::size_t line = 0; line < sizeof(Entry); line += kCacheLine)
        __builtin_prefetch(reinterpret_cast<const char*>(&entry) + line);
      guess.entry_ = &entry;
      break;
    }
    return guess;
  }
  // `guess` is one of this table's, `hash` name_hash(name).
  [[gnu::always_inline]] Row& found(std::string_view name, uint64_t hash, Guess guess) {
    // Entries never move.
    if (guess.entry_ && guess.entry_->holds(name)) return guess.entry_->row;
    return at(name, hash);
  }

  // Adds the rows of `other`: `merge(row, other_row)` for each of its
  // names, in the order in which it met them, its row here made when new.
  // Both tables are larger than the nearest caches: the entries of `other`
  // are read in the order in which they stand, their names not hashed
  // again, and each look-up here is fetched ahead as in a scan of the log.
  template <typename Merge>
  void merge_from(const NameTable& other, Merge&& merge) {
    auto hash_at = [&other](std::size_t k) { return hash_of(other.entry_at(k).tag); };
    constexpr std::size_t kSlotAhead = 16, kEntryAhead = 8;
    for (std::size_t k = 0; k < other.size_; ++k) {
      if (k + kSlotAhead < other.size_) fetch_slot(hash_at(k + kSlotAhead));
      if (k + kEntryAhead < other.size_) guess(hash_at(k + kEntryAhead));
      const Entry& from = other.entry_at(k);
      merge(at(from.name(), hash_of(from.tag)), from.row);
    }
  }

  // A look-up of the name of `hash` to come: fetching its slot into the
  // cache now hides the wait for memory behind the work in between.
  // Nothing changes but the cache, and for that very reason the compiler
  // takes a call of it for one it may leave out, unless it is inlined where
  // it is called.
  [[gnu::always_inline]] void fetch_slot(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[tag_of(hash) & (slots_.size() - 1)]);
  }

  // Each name and its row, in the order in which the names were first met.
  template <typename Visit>
  void each(Visit&& visit) const {
    for (std::size_t k = 0; k < size_; ++k) {
      const Entry& entry = entry_at(k);
      visit(entry.name(), entry.row);
    }
  }
  // Each row, to be changed in place, in the same order.
  template <typename Visit>
  void each_row(Visit&& visit) {
    for (std::size_t k = 0; k < size_; ++k)
      visit(entry_at(k).row);
  }
  std::size_t size() const { return size_; }
  // The name and the row that were met `k`th, counted from 0; k < size().
  std::string_view name_at(std::size_t k) const { return entry_at(k).name(); }
  const Row& row_at(std::size_t k) const { return entry_at(k).row; }

 private:
  // A name's tag, the high half of its hash, chooses its slot as well: a
  // table holds fewer than four thousand million slots.  So a table grows
  // and joins another without reading a name or hashing it again.
  static uint32_t tag_of(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  // A hash that has `tag`, as good as the name's own for a look-up.
  static uint64_t hash_of(uint32_t tag) { return uint64_t{tag} << 32; }

  struct Slot {
    uint32_t tag;
    // Of the name plus one, 0 when the slot is free; four thousand million
    // names are more than any memory holds.
    uint32_t index;
  };
  static constexpr std::size_t kCacheLine = 64;
  static constexpr std::size_t kFixed = sizeof(Row) + sizeof(const char*) + 2 * sizeof(uint32_t);
  // The name's first bytes fill the entry up to the end of its cache line,
  // 16 of them at least: a sender's address of some 30 characters fits.
  static constexpr std::size_t kHead =
      (kFixed + 16 + kCacheLine - 1) / kCacheLine * kCacheLine - kFixed;

  struct alignas(kCacheLine) Entry {
    Row row;
    // The whole name, kept in the blocks, when it is longer than the head.
    const char* kept;
    uint32_t size;
    uint32_t tag;
    char head[kHead];

    std::string_view name() const { return {size <= kHead ? head : kept, size}; }
    bool holds(std::string_view name) const {
      if (name.size() != size) return false;
      if (size <= kHead) return same_bytes(head, name.data(), size);
      return same_bytes(head, name.data(), kHead) &&
             same_bytes(kept + kHead, name.data() + kHead, size - kHead);
    }
  };

  // Entries stand in chunks that never move: a table that grows copies
  // none, and leaves no freed block behind for the allocator to keep.
  static constexpr std::size_t kChunkEntries = 256;
  Entry& entry_at(std::size_t k) { return chunks_[k / kChunkEntries][k % kChunkEntries]; }
  const Entry& entry_at(std::size_t k) const {
    return chunks_[k / kChunkEntries][k % kChunkEntries];
  }

  [[gnu::noinline]] Row& add(std::string_view name, uint64_t hash) {
    if (size_ % kChunkEntries == 0) chunks_.push_back(std::make_unique<Entry[]>(kChunkEntries));
    Entry& entry = entry_at(size_++);
    entry.row = Row{};
    entry.size = static_cast<uint32_t>(name.size());
    entry.tag = tag_of(hash);
    std::size_t head = std::min(name.size(), kHead);
    // An empty name may come as a view of nothing at all.
    if (head > 0) std::memcpy(entry.head, name.data(), head);
    // Long names stay where they are first kept.
    entry.kept = name.size() > kHead ? kept_.keep(name).data() : nullptr;
    if (4 * size_ > slots_.size()) grow();
    place(slots_, {entry.tag, static_cast<uint32_t>(size_)});
    return entry.row;
  }

  // At most a quarter of the slots are taken: a look-up nearly always finds
  // its name in the first slot it reads, and a batch of them mispredicts
  // few steps.  (With half of them taken, the slots of a table of thousands
  // of names take half the memory, and one core counts 4 % slower.)
  void grow() {
    std::vector<Slot> slots(slots_.empty() ? 64 : 2 * slots_.size(), Slot{0, 0});
    for (Slot slot : slots_) {
      if (slot.index != 0) place(slots, slot);
    }
    slots_ = std::move(slots);
  }

  // The first free slot from where the slot's tag points.
  static void place(std::vector<Slot>& slots, Slot slot) {
    std::size_t mask = slots.size() - 1;
    std::size_t i = slot.tag & mask;
    while (slots[i].index != 0)
      i = (i + 1) & mask;
    slots[i] = slot;
  }

  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<Entry[]>> chunks_;
  std::size_t size_ = 0;
  TextBlocks kept_;
};

// Rows of names of at most seven bytes, found by the word those bytes make
// in a table that remembers one name for each place: for names that come
// again and again, before they are looked for in a NameTable.  A name
// remembered in the place of another is only looked for again.
template <typename Row, unsigned kBits>
class ShortNames {
 public:
  // The key of `name`, when it is seven bytes at most and eight bytes are
  // stored from its start; false when it has none.
  static bool key_of(std::string_view name, uint64_t& key) {
    if (name.size() > 7 || std::endian::native != std::endian::little) return false;
    std::memcpy(&key, name.data(), sizeof key);
    // The bytes behind the name are none of its own; its length, in the
    // byte behind its longest, tells "a" from "a" and a 0.
    key &= name.empty() ? 0 : ~uint64_t{0} >> (64 - 8 * name.size());
    key |= uint64_t{name.size()} << 56;
    return true;
  }

  [[gnu::always_inline]] Row* find(uint64_t key) const {
    const Place& place = places_[index(key)];
    return place.key == key ? place.row : nullptr;
  }
  // `row` stays where it is, as a NameTable's rows do.
  void remember(uint64_t key, Row& row) { places_[index(key)] = {key, &row}; }

 private:
  struct Place {
    uint64_t key = 0;
    Row* row = nullptr;  // none until a name is remembered here
  };
  static std::size_t index(uint64_t key) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>((key * kMultiplier) >> (64 - kBits));
  }
  std::array<Place, std::size_t{1} << kBits> places_{};
};

}  // namespace talmail::report
