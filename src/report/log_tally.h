// Counts the mail log line by line into a report.  The summary block begins
// at the first Amount line; Total lines count only behind it, and record
// lines in front of it are the ones earlier rewrites have counted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "maillog/log_line.h"
#include "report/name_table.h"
#include "report/report.h"

namespace talmail::report {

class LogTally {
 public:
  explicit LogTally(DateRange range) : range_(range) {}

  // One line of the log, without its line end.
  void take(std::string_view line);

  // The report; `top` rows at most of senders and recipients, 0 for all.
  Report finish(std::string log, int64_t top) const;

 private:
  struct UserCount {
    Tally tally;
    int64_t ferr = 0;
    std::optional<Minute> first;
    std::optional<Minute> last;
    int64_t front_bytes = 0;
    int64_t behind_bytes = 0;
    std::optional<int64_t> block_total;
    // Total lines in front of every Amount line: the rewrite counts them
    // only when the log has no Amount line at all.
    int64_t loose_totals = 0;
    // When the user was first met (-1: not yet): behind the first Amount
    // line; in a record in front of it; in any line in front of it.
    int64_t behind_rank = -1;
    int64_t front_record_rank = -1;
    int64_t front_rank = -1;
  };
  struct SiteCount {
    Tally all;
    Tally local;
  };

  void take_amount_line(std::string_view line);
  void take_total_line(std::string_view line);
  void take_record(const RecordParts& record);
  UserCount& user_behind(std::string_view user);
  UserCount& user_in_front(std::string_view user);
  Tally& day(Day day);

  DateRange range_;
  Overview overview_;
  bool in_block_ = false;
  int64_t next_rank_ = 0;
  StampReader stamps_;
  NameTable<UserCount> users_;
  NameTable<SiteCount> sites_;
  NameTable<Tally> senders_;
  NameTable<Tally> recipients_;
  std::map<Day, Tally> days_;
  // Records come in runs of one day: the last day's row saves the search.
  Day last_day_ = 0;
  Tally* last_day_row_ = nullptr;
};

}  // namespace talmail::report
