/*
 * Walks the spool by changing the working directory: down into one site, through its jobs, back
 * up, then on to the next. Within a site the execute files first go into a work list, and the jobs
 * are then taken from what that list reads back, so leftover lines and new files pass through the
 * same steps. Directories are known by identity rather than by spelling, and the sets kept under
 * it carry over from one site to the next. A false result means the way back was lost, and it ends
 * the walk at every level, since site names are relative to the spool directory.
 */
#include "spool/spool_scan.h"

#include <memory>

#include "platform/ascii_case.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "spool/site_walk.h"

namespace talmail {

bool SpoolScan::work(std::string_view boxfile) {
  bool systems = layout_.knows_its_systems();
  if (systems && boxfile == kEverySystem) return visit_every_system(0);
  SiteList sites(boxfile);
  if (!sites.is_open()) {
    sink_.site_list_not_opened(boxfile, sites.open_status());
    return true;
  }
  std::string site;
  while (!sink_.stopped() && sites.next(site)) {
    bool back = systems && site == kEverySystem ? visit_every_system(sites.line_number())
                                                : visit(site, sites.line_number());
    if (!back) return false;
  }
  if (sites.read_error() != 0) {
    sink_.site_list_unreadable(boxfile, dos::Status(sites.read_error(), "reading", boxfile));
  }
  // Left out once "*" was walked, even if that walk could not list the systems: asking again would
  // only tell the same failure twice.
  if (systems && !every_system_walked_ && !sink_.stopped()) return tell_unlisted_systems();
  return true;
}

bool SpoolScan::visit(std::string_view site, int64_t line) {
  // A failed change leaves the process in the spool directory, so the walk can go on with the next
  // site.
  if (dos::Status entered = dos::chdir(site); !entered.ok()) {
    if (entered.error() == ENOENT && layout_.site_may_be_absent()) {
      sink_.site_absent(site, line);
    } else {
      sink_.site_not_entered(site, line, entered);
    }
    return true;
  }
  sink_.site_entered(site, line);
  work_in_spooldir(site);
  return back_to_spool();
}

bool SpoolScan::back_to_spool() {
  dos::Status back = dos::chdir("..");
  if (!back.ok()) sink_.spool_lost(back);
  return back.ok();
}

bool SpoolScan::visit_every_system(int64_t line) {
  every_system_walked_ = true;
  dos::StatusOr<std::vector<std::string>> systems = layout_.systems();
  if (!systems.ok()) {
    sink_.systems_unreadable(systems.status());
    return true;
  }
  for (const std::string& system : systems.value()) {
    if (sink_.stopped()) break;
    if (!visit(system, line)) return false;
  }
  return true;
}

bool SpoolScan::tell_unlisted_systems() {
  dos::StatusOr<std::vector<std::string>> systems = layout_.systems();
  if (!systems.ok()) {
    sink_.systems_unreadable(systems.status());
    return true;
  }
  for (const std::string& system : systems.value()) {
    std::string identity = dos::file_identity(system).value_or("");
    // An empty identity is never in the set, so such a system is looked into even if it was
    // visited. When the change of directory fails there is nothing to go back from.
    if (entered_.contains(identity) || !dos::chdir(system).ok()) continue;
    // Must run before the way back, since the reader lists the current directory. A listing that
    // fails counts as 0 jobs, and the system is then not told.
    dos::StatusOr<std::vector<std::string>> names = layout_.site_reader(options_)->execute_files();
    int64_t jobs = names.ok() ? static_cast<int64_t>(names->size()) : 0;
    if (!back_to_spool()) return false;
    if (jobs > 0) sink_.system_not_listed(system, jobs);
  }
  return true;
}

// A directory without identity cannot be told from another: each of its
// visits stands alone.
bool SpoolScan::given(const SiteScan& scan, std::string_view name, bool give) {
  if (scan.identity.empty()) return false;
  std::set<std::string, std::less<>>& jobs = given_[scan.identity];
  std::string job = job_key(layout_.job_names(), name);
  if (!give) return jobs.contains(job);
  // Jobs are given in order of their names, as the scan lists them: each
  // goes in at the end of the set.
  std::size_t before = jobs.size();
  jobs.emplace_hint(jobs.end(), std::move(job));
  // An unchanged size means the name was there already: with 2 names held, a repeat leaves 2 and
  // gives true, a new one makes 3 and gives false. The hint affects speed alone.
  return jobs.size() == before;
}

std::optional<std::vector<bool>> SpoolScan::counted_before(const SiteScan& scan,
                                                           const std::vector<std::string>& names,
                                                           bool complete) {
  if (counted_ == nullptr) return std::vector<bool>(names.size(), false);
  // The jobs are known by their directory: a site list may name it twice, or
  // spell it otherwise from one run to the next.
  if (scan.identity.empty()) {
    sink_.counted_jobs_unreadable(scan.site, scan.identity_failure);
    return std::nullopt;
  }
  std::vector<ListedJob> jobs;
  jobs.reserve(names.size());
  for (const std::string& name : names)
    jobs.push_back({name, scan.reader.job_stamp(name)});
  dos::StatusOr<std::vector<bool>> counted = counted_->site_listed(scan.identity, jobs, complete);
  if (!counted.ok()) {
    sink_.counted_jobs_unreadable(scan.site, counted.status());
    return std::nullopt;
  }
  return *counted;
}

void SpoolScan::work_in_spooldir(std::string_view site) {
  dos::StatusOr<std::string> identified = dos::file_identity(".");
  std::string identity = identified.value_or("");
  if (!identity.empty()) entered_.insert(identity);
  std::unique_ptr<SiteReader> reader = layout_.site_reader(options_);
  // An empty identity is never put in the set, so a directory without one counts as not taken up
  // before.
  std::unique_ptr<SiteWorkList> list = work_lists_.for_site(site, taken_up_.contains(identity));
  dos::Status identity_failure =
      identified.ok() ? dos::Status(ENOENT, "looking up", site) : identified.status();
  SiteScan scan{site,    identity, identity_failure,
                *reader, *list,    WorkLineTaker(layout_.job_names())};
  if (!list_execute_files(scan)) return;
  if (dos::Status opened = list->open_for_reading(); !opened.ok()) {
    sink_.work_list_not_opened(site, opened);
    return;
  }
  std::string line;
  while (!sink_.stopped() && list->next_line(line))
    process_job(scan, line);
  if (dos::Status read = list->read_status(); !read.ok()) sink_.work_list_unreadable(site, read);
  if (list->close()) sink_.work_list_closed(site);
  if (list->remove()) {
    sink_.work_list_removed(site);
    // Remembered only after a removal, so that a later visit to the same directory, under whatever
    // name, can tell the work list so.
    if (!identity.empty()) taken_up_.insert(identity);
  }
  sink_.site_scanned(site);
}

// False when the site's scan cannot go on.  A job given before under
// another site line is not listed again.
bool SpoolScan::list_execute_files(SiteScan& scan) {
  if (dos::Status taken = scan.list.take_up(); !taken.ok()) {
    sink_.work_list_unreadable(scan.site, taken);
    return false;
  }
  dos::StatusOr<std::vector<std::string>> listed = scan.reader.execute_files();
  // A failed listing does not end the site: with no names to add, the jobs already in the work
  // list are still processed.
  if (!listed.ok()) sink_.directory_unreadable(scan.site, listed.status());
  std::vector<std::string> names =
      listed.ok() ? std::move(listed.value()) : std::vector<std::string>();
  std::optional<std::vector<bool>> counted = counted_before(scan, names, listed.ok());
  if (!counted) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // Only looks at what was given. Marking the name here would make process_job() pass over the
    // job when its line is read back.
    if ((*counted)[i] || scan.list.lists(name) || given(scan, name, false)) continue;
    sink_.execute_file_listed(scan.site, name, scan.list.add(name));
  }
  return true;
}

void SpoolScan::process_job(SiteScan& scan, const std::string& line) {
  sink_.work_line(scan.site, line);
  switch (scan.lines.take(line)) {
    case WorkLine::kJob:
      break;
    case WorkLine::kTwin:
      return;
    case WorkLine::kPath:
      return sink_.path_line(scan.site, line);
  }
  // Marked before the file is read, so a job that proves unreadable is not tried again in this
  // scan. Leftover lines did not go through the check made at listing, so they are caught here.
  if (given(scan, line, true)) return;
  ExecuteFileReading job = scan.reader.read_execute_file(line);
  sink_.execute_file_read(scan.site, line, job);
  if (job.kind == ExecuteKind::kMail) process_mail(scan, line, job);
}

void SpoolScan::process_mail(SiteScan& scan, const std::string& line,
                             const ExecuteFileReading& job) {
  DataFileSearch search = scan.reader.find_data_file(job.datfile);
  // Told without giving up: the search may still have found a name despite the failure.
  if (!search.search_error.ok()) sink_.directory_unreadable(scan.site, search.search_error);
  sink_.data_file_sought(scan.site, search);
  if (search.name.empty()) return sink_.mail_waiting(scan.site, line, job);
  sink_.data_file_found(scan.site);
  // Has to follow its own search directly: a reader may hold the file opened by find_data_file()
  // and read that one, whatever name is passed.
  DataFileReading mail = scan.reader.read_data_file(search.name);
  sink_.mail_read(scan.site, line, job, search.name, mail);
}

}  // namespace talmail
