#include "spool/data_file_index.h"

#include <algorithm>

#include "platform/ascii_case.h"
#include "platform/find.h"
#include "platform/name_order.h"
#include "spool/execute_file.h"

namespace talmail {

// Every name that the search yields is an 8.3 name whose extension is the one
// letter D, so it holds a single dot, one place before its end.  A fragment
// ends in ".D"; its dot can only be that dot, so a name contains a fragment
// exactly when it ends with it.  The names are therefore kept reversed and
// sorted: the names ending with a fragment form one run, found by binary
// search, and a segment tree gives the first of them in search order.
dos::Status DataFileIndex::load() {
  loaded_ = true;
  dos::ffblk block;
  int done = dos::findfirst("*.d", block, 0);
  for (; done == 0; done = dos::findnext(block))
    names_.push_back(block.ff_name);
  std::size_t count = names_.size();
  std::vector<std::string> reversed(count);
  for (std::size_t i = 0; i < count; ++i)
    reversed[i].assign(names_[i].rbegin(), names_[i].rend());
  std::vector<std::size_t> order =
      dos::byte_order(count, [&reversed](std::size_t i) { return std::string_view(reversed[i]); });
  reversed_.reserve(count);
  reversed_index_ = order;
  for (std::size_t i : order)
    reversed_.push_back(std::move(reversed[i]));
  tree_.assign(2 * count, 0);
  for (std::size_t i = 0; i < count; ++i)
    tree_[count + i] = reversed_index_[i];
  for (std::size_t i = count; i-- > 1;)
    tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
  return block.failure;
}

std::size_t DataFileIndex::first_in_range(std::size_t from, std::size_t to) const {
  std::size_t count = names_.size();
  std::size_t best = count;
  for (from += count, to += count; from < to; from /= 2, to /= 2) {
    if (from & 1) best = std::min(best, tree_[from++]);
    if (to & 1) best = std::min(best, tree_[--to]);
  }
  return best;
}

std::size_t DataFileIndex::first_match(std::string_view fragment) const {
  std::string key(fragment.rbegin(), fragment.rend());
  auto begin = std::lower_bound(reversed_.begin(), reversed_.end(), key);
  auto end = std::partition_point(begin, reversed_.end(), [&](const std::string& name) {
    return name.compare(0, key.size(), key) == 0;
  });
  return first_in_range(static_cast<std::size_t>(begin - reversed_.begin()),
                        static_cast<std::size_t>(end - reversed_.begin()));
}

std::size_t find_data_file(std::string_view fragment, const DataFileIndex& data_files) {
  if (fragment.size() > kDatfileRoom) return data_files.size();
  return data_files.first_match(dos::upper_case(fragment));
}

}  // namespace talmail
