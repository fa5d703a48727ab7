/*
 * Builds the queue listing from a scanned SpoolView. list_queue makes one pass over the sites and
 * their jobs and asks row_of for a row per recipient; a row that will be logged then feeds the
 * total of its site and, for a local recipient, of that user. Totals are looked up by name in
 * plain vectors, which keeps them in the order first met. What the scan could not do becomes lines
 * of text in problems, first site by site, then for the spool as a whole.
 */
#include "ctl/queue_listing.h"

#include <algorithm>

#include "common/amounts.h"
#include "maillog/log_line.h"
#include "platform/console.h"

namespace talmail::ctl {
namespace {

// Finds the total whose `key` member equals `name`, or appends one with zero counts. The reference
// holds only until the next append to the same vector, which may move its elements. list_queue can
// keep its site total through the inner loops because only listing.users grows there.
template <typename Total>
Total& entry(std::vector<Total>& totals, std::string Total::*key, const std::string& name) {
  auto found = std::find_if(totals.begin(), totals.end(),
                            [&](const Total& total) { return total.*key == name; });
  if (found != totals.end()) return *found;
  Total& added = totals.emplace_back();
  added.*key = name;
  return added;
}

// The kind decides first, and only a mail goes on to the checks of its data file. A mail whose
// data file is found but unreadable is a FERR only when ferr_when_unreadable is set; otherwise it
// waits, as one without a data file does.
JobState state_of(const MailJob& job) {
  switch (job.kind) {
    case ExecuteKind::kMail:
      break;
    case ExecuteKind::kNews:
    case ExecuteKind::kOther:
      return JobState::kNone;
    case ExecuteKind::kUnreadable:
      return JobState::kUnreadable;
  }
  if (job.data_file.empty()) return JobState::kWaiting;
  if (job.data_readable) return JobState::kRecord;
  return job.ferr_when_unreadable ? JobState::kFerr : JobState::kWaiting;
}

QueueRow row_of(const std::string& site, const MailJob& job, const std::string& recipient) {
  QueueRow row;
  row.site = site;
  row.execute_file = job.execute_file;
  row.kind = job.kind;
  row.state = state_of(job);
  // A job that is no mail keeps the defaults from here on: no recipient, not local, length 0. Its
  // state is kNone or kUnreadable, so logged() is false and it adds to no record count.
  if (job.kind != ExecuteKind::kMail) return row;
  row.recipient = recipient;
  row.local = is_local_user(recipient);
  row.fragment = job.fragment;
  row.data_file = job.data_file;
  if (row.state == JobState::kRecord) {
    row.sender = job.from;
    row.length = job.length;
  } else if (row.state == JobState::kFerr) {
    // The length stays 0, so a FERR row raises the record counts of its site and user but not
    // their bytes.
    row.sender = "FERR";
  }
  return row;
}

std::string site_named(const SiteView& site) {
  return "site line " + std::to_string(site.line) + " >" + site.site + "<";
}

std::string site_problem(const SiteView& site) {
  std::string named = site_named(site);
  switch (site.state) {
    case SiteView::State::kScanned:
    case SiteView::State::kAbsent:
      break;
    case SiteView::State::kNotEntered:
      return named + ": cannot be entered: " + site.error.file_reason() +
             "; none of its jobs is counted";
    case SiteView::State::kWorkListUnreadable:
      return named + ": its work list x.ok cannot be read: " + site.error.file_reason() +
             "; none of its jobs is counted";
    case SiteView::State::kWorkListNotOpened:
      return named + ": its work list x.ok cannot be opened: " + site.error.file_reason() +
             "; none of its jobs is counted";
    case SiteView::State::kCountedUnknown:
      return named + ": which of its jobs earlier runs counted cannot be told: " +
             site.counted_failure.reason() + "; none of its jobs is counted";
  }
  return "";
}

// The checks do not exclude each other: one site can give a line for its state, one for the search
// and one for each name in the three lists.
void add_site_problems(const SiteView& site, std::vector<std::string>& problems) {
  std::string named = site_named(site);
  if (std::string problem = site_problem(site); !problem.empty()) problems.push_back(problem);
  if (!site.search_error.ok()) {
    problems.push_back(named + ": its directory cannot be searched: " +
                       site.search_error.file_reason() + "; jobs may be missing");
  }
  for (const std::string& name : site.not_listed) {
    problems.push_back(named + ": " + name +
                       " is not counted: the run cannot write its work list x.ok here");
  }
  for (const std::string& line : site.path_lines) {
    problems.push_back(named + ": the x.ok left over names " + line +
                       ", a path and no file of the site directory: the run skips it, a failure");
  }
  for (const std::string& name : site.behind_mark) {
    problems.push_back(named + ": " + name +
                       " is not counted: it would be listed behind a Ctrl-Z in the x.ok left over");
  }
}

}  // namespace

QueueListing list_queue(const SpoolView& view) {
  QueueListing listing;
  for (const SiteView& site : view.sites) {
    // Made before the jobs are looked at, so a site without jobs is still listed, with zeros. A
    // site name that comes twice in the view shares one total.
    SiteTotal& site_total = entry(listing.sites, &SiteTotal::site, site.site);
    add_site_problems(site, listing.problems);
    for (const MailJob& job : site.jobs) {
      // Jobs and waiting count once per job, records and bytes once per recipient. A readable mail
      // of 1,000 bytes to three recipients gives 1 job, 3 records and 3,000 bytes.
      ++site_total.jobs;
      if (state_of(job) == JobState::kWaiting) ++site_total.waiting;
      // A row for each recipient: each gets a record of its own.
      std::vector<std::string> recipients = job.recipients;
      // With touser standing in, the loop below runs at least once, so every job gets a row, a
      // news job too.
      if (recipients.empty()) recipients.push_back(job.touser);
      for (const std::string& recipient : recipients) {
        QueueRow row = row_of(site.site, job, recipient);
        if (row.logged()) {
          ++site_total.records;
          site_total.bytes = add_amounts(site_total.bytes, row.length);
          if (row.local) {
            UserTotal& user = entry(listing.users, &UserTotal::user, row.recipient);
            ++user.records;
            user.bytes = add_amounts(user.bytes, row.length);
          }
        }
        // Moved only after the totals have read its recipient and length.
        listing.rows.push_back(std::move(row));
      }
    }
  }
  if (!view.came_back) {
    listing.problems.push_back("the spool directory cannot be entered again after a site: " +
                               view.back_error.file_reason() + "; the run ends there with 255");
  }
  for (const auto& [system, jobs] : view.unlisted) {
    listing.problems.push_back("system >" + system + "< of the spool holds " +
                               std::to_string(jobs) +
                               " execute files but is not in the site list: none of them is "
                               "counted, and uuxqt delivers them uncounted");
  }
  if (!view.systems_error.ok()) {
    listing.problems.push_back("the systems of the spool directory cannot be listed: " +
                               view.systems_error.file_reason());
  }
  if (!view.list_error.ok()) {
    listing.problems.push_back(
        "the site list cannot be read to its end: " + view.list_error.file_reason() +
        "; the sites after it are not scanned");
  }
  return listing;
}

// There is no default case, so a compiler that checks switches over enums can point out a kind
// added later; until it has a word, it reads "unreadable".
const char* kind_word(ExecuteKind kind) {
  switch (kind) {
    case ExecuteKind::kMail:
      return "mail";
    case ExecuteKind::kNews:
      return "news";
    case ExecuteKind::kOther:
      return "other";
    case ExecuteKind::kUnreadable:
      break;
  }
  return "unreadable";
}

const char* state_word(JobState state) {
  switch (state) {
    case JobState::kRecord:
      return "record";
    case JobState::kFerr:
      return "ferr";
    case JobState::kWaiting:
      return "waiting";
    case JobState::kNone:
      return "none";
    case JobState::kUnreadable:
      break;
  }
  return "unreadable";
}

}  // namespace talmail::ctl
