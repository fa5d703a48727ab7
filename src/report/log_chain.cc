#include "report/log_chain.h"

#include <utility>

namespace talmail::report {
namespace {

// How the running totals that `after` opens with stand against those that
// `before` closes: the users whose totals differ; whether one of them opens
// higher, as records missing between the files would make it; whether one
// opens above 0, as no log begun afresh does.
struct Follow {
  int64_t users = 0;
  bool higher = false;
  bool carried_on = false;
};

Follow follow(const LogTally::Balances::Map& before, const LogTally::Balances::Map& after) {
  Follow found;
  auto differ = [&found](int64_t closed, int64_t opened) {
    if (closed == opened) return;
    ++found.users;
    found.higher = found.higher || opened > closed;
    found.carried_on = found.carried_on || opened != 0;
  };
  // Both by name: a user missing from one stands at 0 there.
  auto b = before.begin();
  auto a = after.begin();
  while (b != before.end() || a != after.end()) {
    if (a == after.end() || (b != before.end() && b->first < a->first)) {
      differ((b++)->second, 0);
    } else if (b == before.end() || a->first < b->first) {
      differ(0, (a++)->second);
    } else {
      differ((b++)->second, (a++)->second);
    }
  }
  return found;
}

}  // namespace

LogChain::FileEnd LogChain::end_of(std::string name, const LogTally& group,
                                   std::optional<Minute> first) {
  return {std::move(name), group.balances(), first, group.last_record()};
}

void LogChain::add_group(LogTally group, std::vector<FileEnd> ends) {
  if (files_.empty()) {
    tally_ = std::move(group);
  } else {
    tally_.append_file(group);
  }
  for (FileEnd& end : ends)
    link(std::move(end));
}

void LogChain::link(FileEnd end) {
  if (!files_.empty()) {
    Follow followed = follow(closing_, end.balances.opening);
    bool dates_overlap = end.first && last_record_ && *end.first < *last_record_;
    if (followed.users > 0 || dates_overlap) {
      // Totals carried on, but lower: records counted in both files.
      bool overlap = dates_overlap || (!followed.higher && followed.carried_on);
      breaks_.push_back({overlap ? ChainBreak::Kind::kOverlap : ChainBreak::Kind::kGap,
                         files_.back(), end.name, followed.users});
    }
  }
  files_.push_back(std::move(end.name));
  closing_ = std::move(end.balances.closing);
  if (end.last && (!last_record_ || *end.last > *last_record_)) last_record_ = end.last;
}

Report LogChain::finish(std::string log, int64_t top) const {
  Report report = tally_.finish(std::move(log), top);
  report.files = files_;
  report.breaks = breaks_;
  return report;
}

}  // namespace talmail::report
