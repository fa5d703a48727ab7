// The byte order of many short names, as a directory listing and the data
// files' index need it: each name's first eight bytes are taken as one
// number that sorts as they do, and only names that share them are compared
// whole, so that sorting a spool of 100,000 names costs few string
// comparisons and moves no string.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dos {

// The first eight bytes of `name`, zeros behind a shorter one.
inline uint64_t leading_bytes(std::string_view name) {
  uint64_t key = 0;
  for (std::size_t i = 0; i < sizeof key; ++i) {
    unsigned char byte = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
    key = key << 8 | byte;
  }
  return key;
}

// The positions 0 .. count - 1 in byte order of `name_of(position)`, a
// std::string_view; equal names in the order of their positions.
template <typename NameOf>
std::vector<std::size_t> byte_order(std::size_t count, NameOf name_of) {
  struct Key {
    uint64_t leading;
    std::size_t position;
  };
  std::vector<Key> keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    keys.push_back({leading_bytes(name_of(i)), i});
  std::sort(keys.begin(), keys.end(), [&name_of](const Key& a, const Key& b) {
    if (a.leading != b.leading) return a.leading < b.leading;
    int order = std::string_view(name_of(a.position)).compare(name_of(b.position));
    return order != 0 ? order < 0 : a.position < b.position;
  });
  std::vector<std::size_t> order;
  order.reserve(count);
  for (const Key& key : keys)
    order.push_back(key.position);
  return order;
}

}  // namespace dos
