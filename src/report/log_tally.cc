/*
 * Adds up a mail log record by record into running tables by day, hour, sender, recipient and
 * site, and turns them into a Report. Lines come in singly through take() or in batches through
 * take_written(), and both ways end in take_record(). Totals for each local user are kept apart
 * for the lines in front of and behind the first Amount line, with lines_ as the running line
 * number that fixes the order of users. Tallies of later pieces are joined with append(), those of
 * a following file with append_file(), in log order. finish() and balances() are const and read
 * what has been gathered.
 */
#include "report/log_tally.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/amounts.h"
#include "maillog/log_line.h"
#include "maillog/written_lines.h"
#include "report/radix_order.h"

namespace talmail::report {
namespace {

// The stamp of "Amount:________05-Mar-1994 09:13": behind the marker and its
// underscores.
std::optional<Minute> block_stamp(std::string_view line) {
  // The line must begin with the Amount marker, as is_amount_line() has checked before
  // take_amount_line() calls this: substr() throws on a line shorter than the marker.
  std::string_view rest = line.substr(kAmountMark.size());
  // With nothing but underscores the search gives npos, which is cut to the length of the rest, so
  // an empty text reaches parse_stamp().
  rest.remove_prefix(std::min(rest.find_first_not_of('_'), rest.size()));
  return parse_stamp(rest);
}

// A recipient and its tally.
struct Named {
  std::string_view name;
  Tally tally;
};

// The `count` names that `name_of(k)` and `tally_of(k)` give, largest
// bytes first, then by name: at most `top` rows (0: all).  Only the names
// of the rows shown are kept, in `text`.
template <typename NameOf, typename TallyOf>
std::vector<NameRow> ranked(std::size_t count, NameOf name_of, TallyOf tally_of, int64_t top,
                            TextBlocks& text) {
  // Sorts in two steps: first by bytes on small keys alone, then by name within each run of equal
  // bytes, so names are compared only for ties. With b=500, c=900 and a=500 the keys give c first,
  // and the run of 500 is then put in the order a, b.
  std::vector<KeyedRow> order;
  order.reserve(count);
  for (std::size_t k = 0; k < count; ++k)
    order.push_back({largest_first(tally_of(k).bytes), static_cast<uint32_t>(k)});
  radix_order(order);
  auto by_name = [&name_of](const KeyedRow& a, const KeyedRow& b) {
    return name_of(a.row) < name_of(b.row);
  };
  for (auto same = order.begin(); same != order.end();) {
    auto next = std::find_if(same, order.end(),
                             [key = same->key](const KeyedRow& r) { return r.key != key; });
    std::sort(same, next, by_name);
    same = next;
  }
  std::size_t shown = count;
  // The limit never goes beyond the rows there are: a top of 5 with 3 names shows 3.
  if (top > 0) shown = std::min(shown, static_cast<std::size_t>(top));
  std::vector<NameRow> rows;
  rows.reserve(shown);
  for (std::size_t k = 0; k < shown; ++k)
    rows.push_back({text.keep(name_of(order[k].row)), tally_of(order[k].row)});
  return rows;
}

// Asked once for each name of the tables, never for each record.
bool holds_blank(std::string_view name) {
  return name.find(' ') != std::string_view::npos;
}

// A line's text: a line read where it is stored still has its line end, LF
// or CR LF, behind the digits of its length.
std::string_view without_line_end(std::string_view line) {
  // LF has to go first, since the CR of a CR LF pair is the last character only after that.
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

// Inlined, as addressee(): they are asked for every record.
[[gnu::always_inline]] inline LogTally::SiteCount& LogTally::site(const Pending& pending) {
  // A site with a short key is looked for in the small table first; a miss goes to sites_ and is
  // remembered for the next record. The row reached either way has to be the one in sites_,
  // because append() and finish() read only that table.
  std::string_view name = pending.record.site;
  if (!pending.short_site) return sites_.at(name);
  if (SiteCount* row = short_sites_.find(pending.site_key)) return *row;
  SiteCount& row = sites_.at(name);
  short_sites_.remember(pending.site_key, row);
  return row;
}

// Without a named recipient user_hash is left as it was, which in a reused batch may be the hash
// of an earlier record. That does no harm, as take_record() uses the hash and the guessed row only
// when the record is named.
void LogTally::hash_names(Pending& pending) {
  pending.sender_hash = name_hash(pending.record.sender);
  if (pending.record.named) pending.user_hash = name_hash(pending.record.user);
}

// Tries the strict written form first and leaves the rest to take_other_line(), which counts its
// line itself. lines_ goes up only after the line is taken, because meet() stores it as the number
// of the current line, from 0.
void LogTally::take(std::string_view line) {
  RecordParts record;
  if (!written_record_parts(line, record)) {
    take_other_line(line);
    return;
  }
  take_parts(record, line);
  ++lines_;
}

// A line taken alone gets its hashes here, but no short site key and no guessed rows: those are
// filled in only for batches, and Pending's defaults stand for them.
void LogTally::take_parts(const RecordParts& record, std::string_view line) {
  Pending pending;
  pending.record = record;
  pending.line_length = static_cast<uint32_t>(line.size());
  hash_names(pending);
  take_record(pending);
}

// Works in rounds of read, guess and take, up to kBatch lines each, and stops after the first
// round that is not full. When the number of lines is an exact multiple of kBatch, a last empty
// round ends the loop. The result is the reader's position when it stopped, so the caller can tell
// how far the lines were taken.
std::size_t LogTally::take_written(std::string_view stored, std::size_t room) {
  WrittenLines lines(stored, room);
  Batch batch;
  for (std::size_t count = kBatch; count == kBatch;) {
    count = read_batch(lines, batch);
    guess_rows(batch, count);
    for (std::size_t k = 0; k < count; ++k) {
      take_record(batch[k]);
      ++lines_;
    }
  }
  return lines.position();
}

// Stops at the first length of 0 and returns how many entries are filled; entries from there on
// may hold old data and must not be used. The table slots are asked for here and looked at only in
// guess_rows(), after the whole batch has been read, which gives memory time to deliver them.
std::size_t LogTally::read_batch(WrittenLines& lines, Batch& batch) const {
  std::size_t count = 0;
  for (; count < kBatch; ++count) {
    Pending& pending = batch[count];
    std::size_t length = lines.next(pending.record);
    if (length == 0) break;
    pending.line_length = static_cast<uint32_t>(length);
    hash_names(pending);
    senders_.fetch_slot(pending.sender_hash);
    addressees_.fetch_slot(pending.user_hash);
    pending.short_site = short_sites_.key_of(pending.record.site, pending.site_key);
  }
  return count;
}

// Must run after read_batch(), whose hashes it uses. A guess does not replace the lookup:
// take_record() passes it on together with the name and the hash.
void LogTally::guess_rows(Batch& batch, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    batch[k].sender = senders_.guess(batch[k].sender_hash);
    batch[k].user = addressees_.guess(batch[k].user_hash);
  }
}

// Record lines and undated records are counted before the filter, so they cover every record,
// while the sums further down hold only those the filter lets through. An undated record is put to
// the filter with no day.
void LogTally::take_record(const Pending& pending) {
  const RecordParts& record = pending.record;
  Stamp stamp = stamps_.read(record.stamp);
  ++overview_.record_lines;
  if (!stamp.dated) ++overview_.undated;
  if (filtered_ && !range_.takes(stamp.dated ? std::optional<Day>(stamp.day) : std::nullopt,
                                 record.user, record.site)) [[unlikely]] {
    check_record(pending, stamp);
    return;
  }

  int64_t amount = record.amount;
  note_amount(amount);
  // Null when the record names no recipient. Such a record still counts as non-local and for its
  // site and sender, but gets no recipient row.
  UserCount* to = record.named ? &addressee(record.user, pending.user_hash, pending.user) : nullptr;
  bool local = to && to->kind == UserCount::Kind::kLocal;
  bool ferr = record.sender == kFerr;
  add(overview_.records, amount);
  add(local ? overview_.local : overview_.non_local, amount);
  if (ferr) ++overview_.ferr;
  if (stamp.dated) {
    widen(overview_.first, overview_.last, stamp.at);
    add(day(stamp.day), amount);
    // The hour of the stamp is added at once only when no arrival matches the line. Otherwise the
    // record waits in by_text_ until finish() picks its hour, so it is never counted twice.
    if (!arrivals_ || !count_by_arrival(pending.line(), stamp.hour, amount)) {
      add(hours_[stamp.hour], amount);
    }
  }

  SiteCount& site_row = site(pending);
  add(site_row.all, amount);
  if (local) add(site_row.local, amount);
  add(senders_.found(record.sender, pending.sender_hash, pending.sender), amount);
  if (!to) return;
  add(to->tally, amount);
  if (!local) return;
  meet(*to);
  // Tells a user with records in front of the first Amount line from one with only a Total line
  // there; the ranking in finish() depends on the difference.
  if (!in_block_) to->front_record = true;
  if (ferr) ++to->ferr;
  if (stamp.dated) widen(to->first, to->last, stamp.at);
  // These bytes are kept besides the user's tally, because end_file() clears them for each new
  // file while the tally runs on.
  Side& side = side_of(*to);
  side.bytes = add_amounts(side.bytes, amount);
}

// Returns false when the line has no known arrival, and the caller then falls back on the stamp.
// Records with the same text all get the same first row here; which arrival each one takes is
// settled in finish(), in the order they were noted.
bool LogTally::count_by_arrival(std::string_view line, int stamp_hour, int64_t amount) {
  if (arrivals_->empty()) return false;
  std::optional<uint32_t> first = arrivals_->find(ArrivalHours::hash_of(without_line_end(line)));
  if (!first) return false;
  by_text_.push_back({*first, static_cast<uint8_t>(stamp_hour), amount});
  return true;
}

// An empty line is not reported as unparsed, yet it still counts in lines_, so line numbers stay
// true to the log. The count goes up last, since the Total and record branches store the current
// number.
void LogTally::take_other_line(std::string_view line) {
  if (is_amount_line(line)) {
    take_amount_line(line);
  } else if (is_total_line(line)) {
    take_total_line(line);
  } else if (is_record_line(line)) {
    take_parts(record_parts(line), line);
  } else if (!line.empty()) {
    ++overview_.unparsed_lines;
  }
  ++lines_;
}

// Only the first Amount line opens the block; later ones change nothing. A stamp that cannot be
// parsed leaves the date empty, but the block still counts as present.
void LogTally::take_amount_line(std::string_view line) {
  if (in_block_) return;
  in_block_ = true;
  overview_.has_block = true;
  overview_.block_date = block_stamp(line);
}

// As the rewrite takes them: the old totals it carries forward.  In front
// of every Amount line they count only when the log has none.
void LogTally::take_total_line(std::string_view line) {
  std::string_view user;
  int64_t amount = 0;
  // A name elsewhere is no recipient for a Total line: it is not counted.
  if (!amount_line_parts(line, user, amount) || !is_local_user(user)) return;
  note_amount(amount);
  UserCount& count = addressee(user, name_hash(user));
  meet(count);
  Side& side = side_of(count);
  // Several Total lines for one user on the same side add up: 100 and 50 give 150. An empty value
  // means no Total line at all, which differs from a total of 0.
  side.totals = add_amounts(side.totals.value_or(0), amount);
}

// A negative first_line means not met yet, so only the first line that names the user on this side
// is kept.
void LogTally::meet(UserCount& user) {
  Side& side = side_of(user);
  if (side.first_line < 0) side.first_line = lines_;
}

void LogTally::add_side(Side& to, const Side& from, int64_t lines_before) {
  to.bytes = add_amounts(to.bytes, from.bytes);
  if (from.totals) to.totals = add_amounts(to.totals.value_or(0), *from.totals);
  if (to.first_line < 0 && from.first_line >= 0) to.first_line = lines_before + from.first_line;
}

// Records of one day tend to follow each other, so the last row is kept to spare the lookup. The
// pointer is valid only as long as days_ leaves its rows in place when other days are added.
Tally& LogTally::day(Day day) {
  if (!last_day_row_ || day != last_day_) {
    last_day_ = day;
    last_day_row_ = &days_[day];
  }
  return *last_day_row_;
}

// `next` must hold the lines that directly follow those of this tally. Whether the block was
// already open is noted before in_block_ can change below; otherwise the front lines of a piece
// that brings the first Amount line itself would be put behind it.
void LogTally::append(const LogTally& next) {
  // The lines of `next` in front of its first Amount line stand behind the
  // log's first one when this tally has met it.
  bool behind = in_block_;
  const Overview& more = next.overview_;
  add(overview_.records, more.records);
  overview_.ferr += more.ferr;
  add(overview_.local, more.local);
  add(overview_.non_local, more.non_local);
  widen(overview_.first, overview_.last, more.first);
  widen(overview_.first, overview_.last, more.last);
  widen(unshown_earliest_, unshown_latest_, next.unshown_earliest_);
  widen(unshown_earliest_, unshown_latest_, next.unshown_latest_);
  overview_.undated += more.undated;
  overview_.unparsed_lines += more.unparsed_lines;
  overview_.record_lines += more.record_lines;
  unshown_ferr_ += next.unshown_ferr_;
  if (next.unshown_last_ && (!unshown_last_ || *next.unshown_last_ > *unshown_last_))
    unshown_last_ = next.unshown_last_;
  for (const auto& [month, tally] : next.unshown_months_)
    add(unshown_months_[month], tally);
  for (std::size_t h = 0; h < hours_.size(); ++h)
    add(hours_[h], next.hours_[h]);
  // The order matters: finish() hands out the arrivals of equal lines in the order of this list.
  // The row numbers in it mean the same only if both tallies use the same arrivals.
  by_text_.insert(by_text_.end(), next.by_text_.begin(), next.by_text_.end());
  if (!in_block_ && next.in_block_) {
    in_block_ = true;
    overview_.has_block = true;
    overview_.block_date = more.block_date;
  }
  addressees_.merge_from(next.addressees_, [&](UserCount& to, const UserCount& from) {
    to.kind = from.kind;
    add(to.tally, from.tally);
    to.ferr += from.ferr;
    to.unshown_ferr += from.unshown_ferr;
    widen(to.first, to.last, from.first);
    widen(to.first, to.last, from.last);
    add_side(behind ? to.behind : to.front, from.front, lines_);
    add_side(to.behind, from.behind, lines_);
    to.front_record = to.front_record || (!behind && from.front_record);
    to.earlier_bytes = add_amounts(to.earlier_bytes, from.earlier_bytes);
  });
  sites_.merge_from(next.sites_, [](SiteCount& to, const SiteCount& from) {
    add(to.all, from.all);
    add(to.local, from.local);
  });
  senders_.merge_from(next.senders_, [](Tally& to, const Tally& from) { add(to, from); });
  for (const auto& [day, tally] : next.days_)
    add(days_[day], tally);
  // Added only after the recipients are merged, as add_side() needs the number of lines in front
  // of `next`.
  lines_ += next.lines_;
  negative_ = negative_ || next.negative_;
}

void LogTally::append_file(const LogTally& next) {
  end_file();
  append(next);
}

// Moves each user's bytes from both sides into earlier_bytes and closes the block, so that the
// balances and the Amount line are those of the file that follows. The sums by day, hour, site and
// sender run on over all files, and so does lines_.
void LogTally::end_file() {
  addressees_.each_row([](UserCount& count) {
    count.earlier_bytes =
        add_amounts(count.earlier_bytes, add_amounts(count.front.bytes, count.behind.bytes));
    count.front.bytes = 0;
    count.front.totals.reset();
    count.behind = Side{};
  });
  in_block_ = false;
  overview_.has_block = false;
  overview_.block_date.reset();
}

// With a block, its totals already include the records in front of it, so those are taken off
// again for the opening balance. Totals of 500 with 200 bytes in front and 50 behind open at 300
// and close at 550. Balances of 0 are left out, and both lists are sorted by name.
LogTally::Balances LogTally::balances() const {
  Balances balances;
  addressees_.each([&](std::string_view name, const UserCount& count) {
    if (count.kind != UserCount::Kind::kLocal) return;
    // Without a block the next rewrite starts from the Total lines there are.
    const Side& block = in_block_ ? count.behind : count.front;
    int64_t start = block.totals.value_or(0);
    int64_t opening = in_block_ ? subtract_amounts(start, count.front.bytes) : start;
    int64_t closing = add_amounts(start, block.bytes);
    if (opening != 0) balances.opening.emplace_back(name, opening);
    if (closing != 0) balances.closing.emplace_back(name, closing);
  });
  std::sort(balances.opening.begin(), balances.opening.end());
  std::sort(balances.closing.begin(), balances.closing.end());
  return balances;
}

// The earlier of the shown and the unshown records, so a filter does not move the start: shown
// from 5 March and unshown from 3 March gives 3 March. Empty when neither has a date.
std::optional<Minute> LogTally::first_record() const {
  std::optional<Minute> first = overview_.first;
  if (unshown_earliest_ && (!first || *unshown_earliest_ < *first)) first = unshown_earliest_;
  return first;
}

std::optional<Minute> LogTally::last_record() const {
  std::optional<Minute> last = overview_.last;
  if (unshown_latest_ && (!last || *unshown_latest_ > *last)) last = unshown_latest_;
  return last;
}

Report LogTally::finish(std::string log, int64_t top) const {
  Report report;
  report.log = std::move(log);
  report.range = range_;
  report.overview = overview_;
  report.hours = hours_;
  report.hours_by = arrivals_ ? HoursBy::kArrival : HoursBy::kStamp;
  if (!by_text_.empty()) {
    // The arrivals each text has given its records so far, by its first row.
    std::vector<uint32_t> taken(arrivals_->size(), 0);
    for (const ByText& record : by_text_) {
      // A reference, so that moving it on counts for the next record with this text. With arrivals
      // at 9 and 10 and three equal lines, the first two go to those hours, and the third finds
      // none left and keeps its stamp's hour.
      uint32_t& k = taken[record.first_arrival];
      std::optional<int> arrived = arrivals_->hour(record.first_arrival, k);
      add(report.hours[arrived.value_or(record.stamp_hour)], record.amount);
      k += arrived.has_value();
      report.hours_by_arrival += arrived.has_value();
    }
  }
  // The next rewrite's order: its totals as first met behind the first
  // Amount line, then the users whose records stand only in front of it.
  // Without an Amount line the rewrite counts every line from the start.
  bool block = overview_.has_block;
  // Pairs compare by group first, then by line number. A second value of -1 means that the next
  // rewrite has no place for the user, as with a Total line only in front of the block, and keeps
  // the user out of the order.
  auto rank = [block](const UserCount& count) {
    if (!block) return std::pair<int, int64_t>(0, count.front.first_line);
    if (count.behind.first_line >= 0) return std::pair<int, int64_t>(0, count.behind.first_line);
    return std::pair<int, int64_t>(1, count.front_record ? count.front.first_line : -1);
  };
  struct Ranked {
    std::string_view user;
    const UserCount* count;
  };
  std::vector<Ranked> order;
  std::vector<Named> recipients;
  auto note_blank = [&report](std::string_view name, const Tally& tally) {
    if (holds_blank(name)) report.blank_names.push_back({report.name_text.keep(name), tally});
  };
  addressees_.each([&](std::string_view name, const UserCount& count) {
    if (count.kind != UserCount::Kind::kLocal) {
      // A recipient of records the filter does not show has none here.
      if (count.tally.messages == 0) return;
      recipients.push_back({name, count.tally});
      note_blank(name, count.tally);
    } else if (rank(count).second >= 0) {
      order.push_back({name, &count});
    }
  });
  std::sort(order.begin(), order.end(),
            [&rank](const Ranked& a, const Ranked& b) { return rank(*a.count) < rank(*b.count); });
  for (const Ranked& entry : order) {
    const UserCount& count = *entry.count;
    // This count and the check row come before the filter's skip, so they cover all ranked users,
    // even those without a shown record.
    if (count.behind.totals) ++report.overview.block_users;
    const UserCheck& check = report.check.users.emplace_back(checked(entry.user, count, block));
    if (filtered_ && count.tally.messages == 0) continue;
    note_blank(entry.user, count.tally);
    UserRow row;
    row.user = entry.user;
    row.tally = count.tally;
    row.ferr = count.ferr;
    row.first = count.first;
    row.last = count.last;
    // The block's totals are of every record: set beside the records a
    // filter shows, they would explain nothing.
    if (!filtered_) {
      row.block_total = check.block_total;
      row.pending = check.pending;
      row.carried = check.carried;
    }
    report.users.push_back(std::move(row));
  }
  report.check.record_lines = overview_.record_lines;
  report.check.ferr = overview_.ferr + unshown_ferr_;
  sites_.each([&](std::string_view site, const SiteCount& count) {
    if (filtered_ && count.all.messages == 0) return;
    report.sites.push_back({std::string(site), count.all, count.local});
  });
  std::sort(report.blank_names.begin(), report.blank_names.end(),
            [](const NameRow& a, const NameRow& b) { return a.name < b.name; });
  // A month's row is opened when the month differs from that of the last row, which relies on
  // days_ giving its days in order: 30 March, 31 March and 1 April make two rows.
  for (const auto& [day, tally] : days_) {
    report.days.push_back({day, tally});
    Month month = month_of(day);
    if (report.months.empty() || report.months.back().month != month) {
      report.months.push_back({month, {}});
    }
    Tally& sum = report.months.back().tally;
    sum.messages += tally.messages;
    sum.bytes = add_amounts(sum.bytes, tally.bytes);
  }
  report.month_compare = month_compare();
  if (!range_.users.empty() || !range_.sites.empty()) report.unknown_names = unknown_names();
  report.senders = ranked(
      senders_.size(), [this](std::size_t k) { return senders_.name_at(k); },
      [this](std::size_t k) { return senders_.row_at(k); }, top, report.name_text);
  report.recipients = ranked(
      recipients.size(), [&recipients](std::size_t k) { return recipients[k].name; },
      [&recipients](std::size_t k) { return recipients[k].tally; }, top, report.name_text);
  return report;
}

}  // namespace talmail::report
