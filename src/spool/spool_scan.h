// The one scan of the spool: every site of the site list and every job in
// its directory, in the order in which the run takes them.  What it finds
// goes to a ScanSink as it is found, so that the run can log, say and trace
// each step in its place, and the readers that only look can list it.  The
// scan itself says nothing and writes nothing but through the work lists it
// is given.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"
#include "spool/counted_jobs.h"
#include "spool/data_file.h"
#include "spool/execute_file.h"
#include "spool/site_reader.h"
#include "spool/site_walk.h"
#include "spool/work_list.h"

namespace talmail {

class ScanSink {
 public:
  virtual ~ScanSink() = default;
  // Asked before each site and each job: true ends the scan there.
  virtual bool stopped() const { return false; }

  virtual void site_list_not_opened(std::string_view boxfile, const dos::Status& error) = 0;
  virtual void site_list_unreadable(std::string_view boxfile, const dos::Status& error) = 0;
  virtual void site_not_entered(std::string_view site, int64_t line, const dos::Status& error) = 0;
  // A listed site without a directory, in a layout where that is no fault.
  virtual void site_absent(std::string_view site, int64_t line) = 0;
  // The systems of the spool could not be listed: those of a site list's
  // "*" are not scanned, and those it leaves out are not told.
  virtual void systems_unreadable(const dos::Status& error) = 0;
  // A system of the spool that the site list leaves out holds `jobs`
  // execute files: none of them is counted.
  virtual void system_not_listed(std::string_view system, int64_t jobs) = 0;
  // In the site directory, before its scan.
  virtual void site_entered(std::string_view site, int64_t line) = 0;
  // The way back into the spool directory failed: the scan ends.
  virtual void spool_lost(const dos::Status& error) = 0;

  // The site's execute files or data files could not all be listed.
  virtual void directory_unreadable(std::string_view site, const dos::Status& error) = 0;
  // A work list left over, or the one read back, could not be read.
  virtual void work_list_unreadable(std::string_view site, const dos::Status& error) = 0;
  virtual void execute_file_listed(std::string_view site, std::string_view name,
                                   Listing listing) = 0;
  // The work list cannot be read back: ENOENT when none was made.
  virtual void work_list_not_opened(std::string_view site, const dos::Status& error) = 0;
  virtual void work_line(std::string_view site, std::string_view line) = 0;
  // A work-list line that holds a path: skipped.
  virtual void path_line(std::string_view site, std::string_view line) = 0;
  virtual void execute_file_read(std::string_view site, std::string_view name,
                                 const ExecuteFileReading& job) = 0;
  // Of a mail job: the search of its data file, before what it found.
  virtual void data_file_sought(std::string_view site, const DataFileSearch& search) = 0;
  // No data file matches yet: the job waits for it.
  virtual void mail_waiting(std::string_view site, std::string_view name,
                            const ExecuteFileReading& job) = 0;
  // A data file matches; it is read next.
  virtual void data_file_found(std::string_view site) = 0;
  virtual void mail_read(std::string_view site, std::string_view name,
                         const ExecuteFileReading& job, const std::string& data_file,
                         const DataFileReading& mail) = 0;
  virtual void work_list_closed(std::string_view site) = 0;
  virtual void work_list_removed(std::string_view site) = 0;
  // Which of the site's jobs earlier runs counted cannot be told: none of
  // them is taken.
  virtual void counted_jobs_unreadable(std::string_view site, const dos::Status& failed) = 0;
  // Every job of the site directory has been given.
  virtual void site_scanned(std::string_view site) = 0;
};

// One scan of the spool for one run, or for one look at it.  Each execute
// file is given at most once, however many site lines reach its directory,
// and none that `counted` (when given) says an earlier run counted.
class SpoolScan {
 public:
  // Keeps references to all of them for its life.
  SpoolScan(const SpoolLayout& layout, const ReadOptions& options, WorkLists& work_lists,
            ScanSink& sink, CountedJobs* counted = nullptr)
      : layout_(layout),
        options_(options),
        work_lists_(work_lists),
        sink_(sink),
        counted_(counted) {}

  // Runs in the spool directory.  False when it could not get back there
  // after a site (told to the sink); the scan ends there.
  bool work(std::string_view boxfile);

 private:
  // What the scan is in: one site directory.
  struct SiteScan {
    std::string_view site;
    std::string identity;          // of the directory; empty when it cannot be told
    dos::Status identity_failure;  // why it cannot
    SiteReader& reader;
    SiteWorkList& list;
    WorkLineTaker lines;
  };

  // Enters `site`, scans it and goes back; false when it cannot go back.
  bool visit(std::string_view site, int64_t line);
  // Back from a site directory into the spool; false (told) when it fails.
  bool back_to_spool();
  bool visit_every_system(int64_t line);
  // Tells each system with jobs that the walk did not enter; false when it
  // cannot go back from one.
  bool tell_unlisted_systems();
  void work_in_spooldir(std::string_view site);
  bool list_execute_files(SiteScan& scan);
  void process_job(SiteScan& scan, const std::string& line);
  void process_mail(SiteScan& scan, const std::string& line, const ExecuteFileReading& job);
  // Whether the job `name` of the scan's directory was given before; it is
  // remembered as given when `give`.
  bool given(const SiteScan& scan, std::string_view name, bool give);
  // Of `names`, the jobs that earlier runs counted; none when that cannot
  // be told (told to the sink).
  std::optional<std::vector<bool>> counted_before(const SiteScan& scan,
                                                  const std::vector<std::string>& names,
                                                  bool complete);

  const SpoolLayout& layout_;
  const ReadOptions& options_;
  WorkLists& work_lists_;
  ScanSink& sink_;
  CountedJobs* counted_;
  // Site directories whose work list this scan has removed.
  std::set<std::string> taken_up_;
  // Identities of the site directories entered.
  std::set<std::string> entered_;
  bool every_system_walked_ = false;
  // Directory identity to the execute file names, as job_key() gives them,
  // of every job given.
  std::map<std::string, std::set<std::string, std::less<>>> given_;
};

}  // namespace talmail
