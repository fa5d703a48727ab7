// Text kept in blocks that never move: a view of what is kept holds as long
// as the blocks do, wherever their owner is moved.  Thousands of short
// names take a few allocations, not one each.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace talmail::report {

class TextBlocks {
 public:
  // A copy of `text`, where it stays.
  std::string_view keep(std::string_view text) {
    if (blocks_.empty() || room_ < text.size()) {
      std::size_t size = std::max({text.size(), kFirstBlock, std::min(2 * size_, kLargestBlock)});
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      size_ = size;
      room_ = size;
    }
    char* place = blocks_.back().get() + (size_ - room_);
    // An empty text may come as a view of nothing at all.
    if (!text.empty()) std::memcpy(place, text.data(), text.size());
    room_ -= text.size();
    return {place, text.size()};
  }

 private:
  static constexpr std::size_t kFirstBlock = 1024;
  static constexpr std::size_t kLargestBlock = 64 * 1024;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t size_ = 0;  // of the last block
  std::size_t room_ = 0;  // left in it
};

}  // namespace talmail::report
