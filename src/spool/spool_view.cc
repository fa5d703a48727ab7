/*
 * Turns the callbacks of one spool scan into a SpoolView. view_spool() sets up the view, the
 * layout's look-only work lists and the sink, lets SpoolScan drive the sink, and returns the view
 * when work() is done. Three callbacks append a site, and those about its files and jobs write to
 * the last site appended, so a site has to be reported before anything found in it. Mail enters a
 * site's jobs through add_mail(), other kinds through execute_file_read().
 */
#include "spool/spool_view.h"

#include <optional>

#include "platform/ascii_case.h"
#include "platform/drives.h"
#include "spool/spool_scan.h"

namespace talmail {
namespace {

// Gathers what the scan finds, as the run would find it.
class ViewSink : public ScanSink {
 public:
  // `layout` decides how job names compare and what an unreadable data file leads to; `other` is
  // only asked whether an entered directory holds jobs its way.
  ViewSink(SpoolView& view, const SpoolLayout& layout, const SpoolLayout& other)
      : view_(view),
        names_(layout.job_names()),
        other_(other),
        counts_ferr_(!layout.unreadable_mail_waits()) {}

  void site_list_not_opened(std::string_view, const dos::Status& error) override {
    view_.list_opened = false;
    view_.list_error = error;
  }
  // list_opened stays true here, which tells a list that failed while being read from one that
  // never opened.
  void site_list_unreadable(std::string_view, const dos::Status& error) override {
    view_.list_error = error;
  }
  void site_not_entered(std::string_view site, int64_t line, const dos::Status& error) override {
    SiteView& entry = add_site(site, line);
    entry.state = SiteView::State::kNotEntered;
    entry.error = error;
  }
  void site_absent(std::string_view site, int64_t line) override {
    add_site(site, line).state = SiteView::State::kAbsent;
  }
  void systems_unreadable(const dos::Status& error) override { view_.systems_error = error; }
  void system_not_listed(std::string_view system, int64_t jobs) override {
    view_.unlisted.emplace_back(system, jobs);
  }
  // "." has to be the site directory at this point. If its host path cannot be told, `directory`
  // stays empty and the site is still scanned.
  void site_entered(std::string_view site, int64_t line) override {
    SiteView& entry = add_site(site, line);
    dos::StatusOr<std::string> here = dos::host_path_of(".");
    if (here.ok()) entry.directory = *here;
    entry.other_layout = other_.holds_jobs_so();
  }
  void spool_lost(const dos::Status& error) override {
    view_.came_back = false;
    view_.back_error = error;
  }
  void directory_unreadable(std::string_view, const dos::Status& error) override {
    // Only the first failure is kept; a later one does not replace it.
    if (site().search_error.ok()) site().search_error = error;
  }
  void work_list_unreadable(std::string_view, const dos::Status& error) override {
    site().state = SiteView::State::kWorkListUnreadable;
    site().error = error;
  }
  void execute_file_listed(std::string_view, std::string_view name, Listing listing) override {
    switch (listing) {
      case Listing::kListed:
        // A listed name needs no entry yet: its job is added when the scan reads the list back.
        break;
      case Listing::kBehindMark:
        site().behind_mark.emplace_back(name);
        break;
      case Listing::kNotListed:
        site().not_listed.emplace_back(name);
        break;
    }
  }
  void work_list_not_opened(std::string_view, const dos::Status& error) override {
    // ENOENT means that no list was made, as when the site had no name to add, so the state stays
    // kScanned. A directory named "x.ok" gives EISDIR and is recorded.
    if (error.error() == ENOENT) return;
    site().state = SiteView::State::kWorkListNotOpened;
    site().error = error;
  }
  void work_line(std::string_view, std::string_view) override {}
  void path_line(std::string_view, std::string_view line) override {
    site().path_lines.emplace_back(line);
  }
  void execute_file_read(std::string_view, std::string_view name,
                         const ExecuteFileReading& job) override {
    // Mail is added by mail_waiting() or mail_read(); an entry here as well would show the job
    // twice.
    if (job.kind == ExecuteKind::kMail) return;
    MailJob& entry = site().jobs.emplace_back();
    entry.execute_file = std::string(name);
    entry.kind = job.kind;
    entry.error = job.error;
  }
  void data_file_sought(std::string_view, const DataFileSearch&) override {}
  void mail_waiting(std::string_view, std::string_view name,
                    const ExecuteFileReading& job) override {
    // data_file stays empty, which marks the job as waiting.
    add_mail(name, job);
  }
  void data_file_found(std::string_view) override {}
  void mail_read(std::string_view, std::string_view name, const ExecuteFileReading& job,
                 const std::string& data_file, const DataFileReading& mail) override {
    MailJob& entry = add_mail(name, job);
    entry.data_file = data_file;
    entry.data_readable = mail.readable;
    entry.data_error = mail.error;
    entry.from = mail.from;
    entry.length = mail.readable ? mail.length : 0;
  }
  void work_list_closed(std::string_view) override {}
  void work_list_removed(std::string_view) override {}
  void counted_jobs_unreadable(std::string_view, const dos::Status& failed) override {
    site().state = SiteView::State::kCountedUnknown;
    site().counted_failure = failed;
  }
  void site_scanned(std::string_view) override {}

 private:
  // Needs at least one site in the view, since back() of an empty vector is undefined.
  SiteView& site() { return view_.sites.back(); }

  // The reference holds only until the next site is appended, which may move the vector's
  // elements.
  SiteView& add_site(std::string_view site, int64_t line) {
    SiteView& entry = view_.sites.emplace_back();
    entry.site = std::string(site);
    entry.line = line;
    return entry;
  }

  MailJob& add_mail(std::string_view name, const ExecuteFileReading& job) {
    MailJob& entry = site().jobs.emplace_back();
    entry.execute_file = std::string(name);
    entry.kind = job.kind;
    entry.touser = job.touser;
    entry.recipients = job.recipients;
    entry.ferr_when_unreadable = counts_ferr_;
    // With DOS names "x0101.d" becomes "X0101.D"; with exact names it stays as it is.
    entry.fragment = job_key(names_, job.datfile);
    return entry;
  }

  SpoolView& view_;
  JobNames names_;
  const SpoolLayout& other_;
  bool counts_ferr_;
};

}  // namespace

SpoolView view_spool(std::string_view boxfile, std::string_view local_names, bool body_only,
                     LayoutKind layout, CountedJobs* counted) {
  SpoolView view;
  // The sink only ever clears this flag, so it has to be set before the scan starts.
  view.list_opened = true;
  ReadOptions options{std::string(local_names), body_only};
  const SpoolLayout& read_as = spool_layout(layout);
  std::unique_ptr<WorkLists> work_lists = read_as.look_only_work_lists();
  ViewSink sink(view, read_as, other_layout(layout));
  SpoolScan(read_as, options, *work_lists, sink, counted).work(boxfile);
  return view;
}

}  // namespace talmail
