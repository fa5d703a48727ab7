// The site list and each of its sites, as the run's scan finds them from
// the spool directory.
#include "ctl/setup_checkers.h"

#include <algorithm>
#include <utility>

#include "platform/console.h"

#include "ctl/logged_before.h"
#include "ctl/path_look.h"
#include "ctl/queue_listing.h"
#include "ctl/queue_quota.h"
#include "ctl/rates_file.h"
#include "platform/drives.h"
#include "spool/spool_scan.h"
#include "spool/spool_view.h"

namespace talmail::ctl {
namespace {

// What the scan of `site` would stumble on in its work list, each a failure
// of the run that it survives, skipping what it cannot take.
void add_work_list_findings(const SiteView& site, std::vector<Finding>& findings) {
  // Serves as a pattern: add copies it for each finding, so all of them carry the same item, value
  // and host path.
  Finding list;
  list.item = "work list";
  list.value = site.site + "\\x.ok";
  // Without a directory the host path stays empty instead of becoming "/x.ok", which would point
  // to the root.
  if (!site.directory.empty()) list.host_path = site.directory + "/x.ok";
  auto add = [&findings, &list](std::string found, std::string fix) {
    Finding finding = list;
    set_warning(finding, std::move(found), std::move(fix));
    findings.push_back(std::move(finding));
  };
  if (site.state == SiteView::State::kWorkListNotOpened) {
    add("cannot be opened: " + site.error.file_reason() +
            ": the run can neither list the site's jobs in it nor read them " +
            "back, and counts none of them; a failure",
        "remove what stands at " + list.host_path + "; the run makes its work list itself");
  } else if (site.state == SiteView::State::kWorkListUnreadable) {
    add("left over by a stopped run, cannot be read: " + site.error.file_reason() +
            ": the run counts none of the site's jobs; a failure",
        "give the run's user read access to it; check the disk");
  }
  for (const std::string& line : site.path_lines) {
    add("left over by a stopped run, names " + line +
            ", a path and no file of the site directory: the run skips it; a failure",
        "remove that line from x.ok");
  }
  for (const MailJob& job : site.jobs) {
    if (job.kind != ExecuteKind::kUnreadable) continue;
    // ENOENT means that the list has outlived the file, so its line is to go. With another error
    // the line stays, and the advice is about access to the file.
    if (job.error.error() == ENOENT) {
      // The quoted words give the run's message as it is reported, so they have to match it letter
      // by letter for a reader to find it in the output.
      add("left over by a stopped run, names " + job.execute_file +
              ", which is gone: the run reports \"Coud not open >" + job.execute_file +
              "<\"; a failure",
          "remove that line from x.ok");
    } else {
      add("names " + job.execute_file + ", which cannot be read: " + job.error.file_reason() +
              ": the run reports \"Coud not open >" + job.execute_file + "<\"; a failure",
          "give the run's user read access to " + job.execute_file);
    }
  }
}

// What the run of a Taylor spool cannot read: `uuxqt`, run as `uucp`
// after it, delivers that mail uncounted, which is mail lost to the count.
void add_unreadable_findings(const SiteView& site, std::vector<Finding>& findings) {
  // One problem stands for all the jobs that could not be seen. The loop below still goes through
  // those that were.
  if (!site.search_error.ok()) {
    Finding finding;
    finding.item = "site directory";
    finding.value = site.site;
    finding.host_path = site.directory;
    set_problem(finding,
                "X./ or D./ cannot be read: " + site.search_error.file_reason() +
                    ": the run counts none of the jobs it cannot see, and uuxqt delivers them "
                    "uncounted",
                "run as the `uucp` user, or give it read access");
    findings.push_back(std::move(finding));
  }
  // where is the path below the site's directory, such as X./ and a file name, and serves both the
  // value shown and the host path.
  auto add = [&](const char* item, const std::string& where, const std::string& found) {
    Finding finding;
    finding.item = item;
    finding.value = site.site + "/" + where;
    if (!site.directory.empty()) finding.host_path = site.directory + "/" + where;
    // Shows the reader whose file it is and with what mode; when that cannot be had, the
    // parentheses are left out with it.
    std::string owner = dos::owner_and_mode(finding.host_path);
    set_problem(finding,
                "cannot be read" + (owner.empty() ? "" : " (" + owner + ")") + ": " + found,
                "run as the `uucp` user, or give that user (or its group) read access to " +
                    finding.host_path);
    findings.push_back(std::move(finding));
  };
  for (const MailJob& job : site.jobs) {
    // One gone since it was listed has been delivered in the meantime.
    if (job.kind == ExecuteKind::kUnreadable && job.error.error() != ENOENT) {
      add("execute file", "X./" + job.execute_file,
          job.error.file_reason() + ": the run reports \"Coud not open >" + job.execute_file +
              "<\" and does not count it, and uuxqt delivers its mail "
              "uncounted");
    } else if (job.kind == ExecuteKind::kMail && !job.data_file.empty() && !job.data_readable) {
      // The execute file was read but its data file cannot be. A job that names no data file has
      // nothing to look up and gives no finding.
      add("data file", "D./" + job.data_file,
          job.data_error.file_reason() + ": the run leaves the mail of " + job.execute_file +
              " waiting and does not count it, and uuxqt delivers it "
              "uncounted");
    }
  }
}

// A site directory laid out as the other layout keeps its jobs: the run
// finds none of them, and says nothing.
void add_other_layout_finding(const SiteView& site, LayoutKind layout,
                              std::vector<Finding>& findings) {
  if (!site.other_layout) return;
  // This is the function that turns the run's layout into the other one; the member of the same
  // name tested above is the scan's answer for this site.
  const SpoolLayout& other = other_layout(layout);
  Finding finding;
  finding.item = "site directory";
  finding.value = site.site;
  finding.host_path = site.directory;
  set_warning(finding,
              "holds " + std::string(other.signs_of_jobs()) + ", as " +
                  std::string(other.what_it_is()) + " keeps its jobs: the run in " +
                  std::string(spool_layout(layout).called()) + " finds none of them",
              other.how_chosen());
  findings.push_back(std::move(finding));
}

// One site line; its directory's host path is looked up from the spool
// directory when the scan could not enter it.
Finding site_line(const SiteView& site) {
  // The verdict steers the caller: add_site_findings looks at the site's jobs only when it is
  // still kOk, so every case of a site not entered has to set a note or a warning.
  Finding finding;
  finding.item = "site line " + std::to_string(site.line);
  finding.value = site.site;
  std::string fix = "correct line " + std::to_string(site.line) +
                    " of the site list, or create the site's directory below the spool "
                    "directory";
  // Asked before the states, since without a name there is no directory to look up.
  if (site.site.empty()) {
    set_warning(finding,
                "names no site (an empty line, or a blank before the name): the run reports it",
                "remove the line, or write the site's name in the first column");
    return finding;
  }
  if (site.state == SiteView::State::kAbsent) {
    // The bare site name is looked up from the working directory, which must be the spool
    // directory here. A failed lookup only leaves the host path empty.
    dos::StatusOr<std::string> host = dos::host_path_of(site.site);
    if (host.ok()) finding.host_path = *host;
    set_note(finding,
             "no directory below the spool directory yet: Taylor UUCP makes it at the system's "
             "first call; nothing to count until then",
             "none needed");
    return finding;
  }
  // Unlike an absent directory, which the first call will make, this one gets a warning with the
  // error that the scan met.
  if (site.state == SiteView::State::kNotEntered) {
    dos::StatusOr<std::string> host = dos::host_path_of(site.site);
    if (host.ok()) finding.host_path = *host;
    set_warning(finding,
                "no directory below the spool directory: " + site.error.file_reason() +
                    "; the run reports it and goes on",
                fix);
    return finding;
  }
  finding.host_path = site.directory;
  finding.found = "the site's directory";
  return finding;
}

// Must run with the spool directory as the working directory, because the site names and a
// relative boxfile are looked up from there.
void add_site_findings(const std::string& boxfile, LayoutKind layout, const SpoolView& spool,
                       const SpoolPlace& place, std::vector<Finding>& findings) {
  const SpoolLayout& read_as = spool_layout(layout);
  // The mark for every system counts only in a layout that knows its systems; in another layout it
  // is looked up like the name of a file.
  bool every_system = boxfile == kEverySystem && read_as.knows_its_systems();
  PathLook look = every_system ? PathLook{} : look_at(boxfile);
  Finding list = finding_at("site list", boxfile, look);
  // There is no list file in this case, so the spool directory itself stands as the place.
  if (every_system) list.host_path = place.path;
  // Without the list there is nothing to go through, so this one problem ends the function. As
  // with the mail log, the reason and fix from look_at go before the general ones.
  if (!spool.list_opened) {
    set_problem(
        list,
        "cannot be opened: " + (look.why.empty() ? spool.list_error.file_reason() : look.why) +
            "; no site is scanned",
        look.fix.empty() ? "correct line 1 of the configuration file (a relative path "
                           "is taken from the spool directory)"
                         : look.fix);
    findings.push_back(std::move(list));
    return;
  }
  // The findings of the sites wait here, because the list's own finding comes first in the output
  // but is settled only after them.
  std::vector<Finding> lines;
  for (const SiteView& site : spool.sites) {
    Finding line = site_line(site);
    // Noted before line is moved away in the next step.
    bool entered = line.verdict == Verdict::kOk;
    lines.push_back(std::move(line));
    if (!entered) continue;
    add_other_layout_finding(site, layout, lines);
    // Which of the further checks apply is asked of the layout object, so a layout answers for
    // itself and no kind is named here.
    if (read_as.work_lists_on_disk()) add_work_list_findings(site, lines);
    if (read_as.delivered_by_uuxqt()) add_unreadable_findings(site, lines);
  }
  // Adds to the waiting lines, so problems of the spool directory come behind the list's finding
  // and those of the sites.
  auto spool_problem = [&](std::string found, std::string fix) {
    Finding finding;
    finding.item = "spool directory";
    finding.value = place.path;
    set_problem(finding, std::move(found), std::move(fix));
    lines.push_back(std::move(finding));
  };
  if (!spool.came_back) {
    spool_problem("cannot be entered again after a site: " + spool.back_error.file_reason(),
                  "check the spool directory's access");
  }
  for (const auto& [system, jobs] : spool.unlisted) {
    Finding unlisted;
    unlisted.item = "system";
    unlisted.value = system;
    // A failed lookup gives an empty host path, and the system is reported all the same.
    unlisted.host_path = dos::host_path_of(system).value_or("");
    set_problem(unlisted,
                "holds " + counted(jobs, "execute file") +
                    " but is not in the site list: the run counts none of them, and uuxqt "
                    "delivers them uncounted",
                "add " + system + " to the site list, or write * there for every system");
    lines.push_back(std::move(unlisted));
  }
  if (!spool.systems_error.ok()) {
    spool_problem("its systems cannot be listed: " + spool.systems_error.file_reason(),
                  "give the run's user read access to the spool directory");
  }
  int64_t count = static_cast<int64_t>(spool.sites.size());
  if (every_system) {
    list.found = "* : every system of the spool, " + counted(count, "system");
  } else if (!spool.list_error.ok()) {
    // Asked before the count, so that a list that broke off ahead of its first site is told as
    // unreadable and not as empty.
    set_warning(list,
                "cannot be read to its end: " + spool.list_error.file_reason() +
                    "; the sites after it are not scanned",
                "check the disk; copy the site list anew");
  } else if (count == 0) {
    // An empty list is a valid one, so this is only a note.
    set_note(list, "names no site: no mail is counted", "add one line per neighbour site");
  } else {
    list.found = counted(count, "site");
  }
  findings.push_back(std::move(list));
  for (Finding& line : lines)
    findings.push_back(std::move(line));
}

// The jobs that a run now counts again, by the look of the log.
void add_logged_before(const SpoolView& view, const std::string& log_host,
                       std::vector<Finding>& findings) {
  QueueListing listing = list_queue(view);
  // Marks the rows of this listing in place, so the count below has to follow it. When the log was
  // not read there is nothing to compare with, and no finding is made.
  if (!mark_logged_before(log_host, listing.rows).read) return;
  // Counts jobs and not records: rows with 0, 1 and 3 earlier records give 2.
  int64_t again = std::count_if(listing.rows.begin(), listing.rows.end(),
                                [](const QueueRow& row) { return row.logged_before > 0; });
  if (again == 0) return;
  Finding finding;
  finding.item = "jobs logged already";
  set_warning(finding,
              counted(again, "job") +
                  " of the spool have a record of the same site, recipient, sender and length "
                  "in the mail log (a guess: the log keeps no job names): a run now counts them "
                  "again",
              "see \"talmailctl queue\"; run talmail only after the mail was delivered");
  findings.push_back(std::move(finding));
}

// The waiting mail that takes a user over the quota of the rates file
// that a node's configuration file names.
void add_quota_findings(const BoardSetup& setup, const SpoolView& view, const std::string& log_host,
                        std::vector<Finding>& findings) {
  // The rates come only from a node's file, so a setup without one, or without a rates key in it,
  // has no quota to check.
  if (!setup.node_config || setup.node_config->rates.empty()) return;
  Finding finding;
  finding.item = "quotas";
  finding.value = setup.node_config->rates;
  std::optional<billing::Rates> rates;
  std::optional<QueueQuota> quota;
  QueueListing listing = list_queue(view);
  std::optional<Failure> failed = read_rates_file("", &*setup.node_config, rates);
  // Runs only after the rates were read, so *rates is not touched after a failure, and the failure
  // told is the first one met.
  if (!failed) failed = queue_quota(*rates, log_host, listing.rows, quota);
  if (failed) {
    set_warning(finding, "not held to: " + failed->text,
                "correct the rates file, or the rates key of the node's configuration file");
    findings.push_back(std::move(finding));
    return;
  }
  // Having no quota, or a quota that nobody crosses, is in order and adds nothing.
  if (!quota || quota->crossings.empty()) return;
  std::string found;
  for (const QuotaCrossing& crossing : quota->crossings) {
    // crossing.row is an index into the rows that were given to queue_quota, so the listing must
    // not be sorted or cut in between.
    found +=
        (found.empty() ? "" : "; ") + crossing_text(*quota, crossing, listing.rows[crossing.row]);
  }
  set_warning(finding, std::move(found),
              "see \"talmailctl queue\"; the next run counts the mail all the same");
  findings.push_back(std::move(finding));
}

// The run ends before its walk when it cannot read which jobs earlier runs
// counted.
void add_counted_jobs_finding(const CountedJobsLook& counted, std::vector<Finding>& findings) {
  // An empty error text means that there is nothing to report.
  if (counted.error.empty()) return;
  Finding finding;
  finding.item = "counted jobs";
  set_problem(finding,
              "which jobs earlier runs counted cannot be read: " + counted.error +
                  ": the run ends before its walk",
              counted.fix);
  findings.push_back(std::move(finding));
}

}  // namespace

std::vector<Finding> check_site_list(const BoardSetup& setup,
                                     const std::optional<SpoolPlace>& spool,
                                     const std::string& log_host, CountedJobsLook& counted) {
  std::vector<Finding> findings;
  const std::string& boxfile = setup.settings.boxlistfile;
  // Without a place for the spool there is no directory to scan from, so a single note takes the
  // place of all the checks.
  if (!spool) {
    Finding finding;
    finding.item = "site list";
    finding.value = boxfile;
    // The static file names the spool directory: when it was not read, the
    // spool is not to blame.
    bool static_read = setup.spool.result == StaticLookup::Result::kFound ||
                       setup.spool.result == StaticLookup::Result::kNotFound;
    // Both results named above mean that the static file was read, so the advice then goes to the
    // spool directory; for the remaining results it goes to WAFFLE.
    set_note(finding, "not looked at: the run does not get to it",
             static_read ? "set the spool directory right first" : "fix WAFFLE first");
    findings.push_back(std::move(finding));
    return findings;
  }
  // Put back at the end of the function. A return added in between would leave the caller on the
  // spool's drive.
  int start_drive = dos::getdisk();
  // DOS keeps a working directory for each drive, and chdir does not switch drives, so it takes
  // both calls to stand in the spool directory.
  dos::setdisk(spool->drive);
  if (dos::chdir(spool->directory).ok()) {
    SpoolView view =
        view_spool(boxfile, setup.local_names, setup.body_only, setup.layout, counted.jobs());
    // Sites that were not entered are looked up from the spool directory,
    // where a scan that lost its way back no longer stands.
    if (dos::chdir(spool->directory).ok()) {
      add_site_findings(boxfile, setup.layout, view, *spool, findings);
    }
    // Comes after counted.jobs() was asked for on behalf of the scan, so an error met there is
    // told as well.
    add_counted_jobs_finding(counted, findings);
    // Both comparisons need the log's host path; without one they are left out and the findings on
    // the sites stand alone.
    if (!log_host.empty()) {
      add_logged_before(view, log_host, findings);
      add_quota_findings(setup, view, log_host, findings);
    }
  }
  dos::setdisk(start_drive);
  return findings;
}

}  // namespace talmail::ctl
