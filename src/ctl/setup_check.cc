#include "ctl/setup_check.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "ctl/board_setup.h"
#include "ctl/path_look.h"
#include "maillog/log_line.h"
#include "maillog/rewrite.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/lock.h"
#include "platform/text_file.h"
#include "report/log_source.h"
#include "report/log_tally.h"
#include "run/run_phases.h"
#include "spool/site_walk.h"
#include "spool/spool_view.h"

namespace talmail::ctl {
namespace {

using Kind = dos::FileKind;
using Result = StaticLookup::Result;

// "1 site", "3 sites".
std::string counted(int64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "site list c:\x -> /host" as a finding, to be completed by the caller.
Finding finding_at(std::string item, const std::string& path, const PathLook& place) {
  Finding finding;
  finding.item = std::move(item);
  finding.value = path;
  finding.host_path = place.host;
  return finding;
}

void set_problem(Finding& finding, std::string found, std::string fix) {
  finding.verdict = Verdict::kProblem;
  finding.found = std::move(found);
  finding.fix = std::move(fix);
}

void set_note(Finding& finding, std::string found, std::string fix) {
  finding.verdict = Verdict::kNote;
  finding.found = std::move(found);
  finding.fix = std::move(fix);
}

// A path that should name something and does not: the drive's fix, or the
// one given.
void set_missing(Finding& finding, const PathLook& place, const std::string& fix) {
  std::string found = place.leads_somewhere() ? kind_text(place.kind) : place.why;
  if (place.kind == Kind::kUnknown) found = "cannot be looked up: " + place.why;
  set_problem(finding, found, place.fix.empty() ? fix : place.fix);
}

class Checker {
 public:
  explicit Checker(const std::string& config) : config_(config), setup_(read_board_setup(config)) {}

  SetupCheck run() {
    // Where the run would stop at once, relative paths mean nothing.
    if (!check_drives()) return std::move(result_);
    check_static_file();
    check_config_file();
    // The mail log's path is taken from the start directory, the site list's
    // from the spool directory, which the walk of the sites enters: the log
    // is looked at first and shown after the sites.
    std::vector<Finding> log = check_mail_log();
    std::vector<Finding> sites = check_site_list();
    add(std::move(sites));
    add(std::move(log));
    check_count_type();
    return std::move(result_);
  }

 private:
  void add(Finding finding) { result_.findings.push_back(std::move(finding)); }
  void add(std::vector<Finding> findings) {
    for (Finding& finding : findings)
      add(std::move(finding));
  }

  // False when the working directory lies on no drive.
  bool check_drives() {
    for (const dos::DriveMapping& mapping : dos::drive_map()) {
      Finding finding;
      finding.item = "drive " + drive_name(mapping.drive);
      finding.host_path = mapping.root;
      finding.found = "from " + drive_variable(mapping.drive);
      if (mapping.by_default) {
        finding.found = "the host root, since " + drive_variable(mapping.drive) + " is not set";
      } else if (mapping.setting != mapping.root) {
        finding.found += "=" + mapping.setting;
      }
      if (mapping.root_error != 0) {
        set_note(finding,
                 finding.found + "; its root cannot be used: " + reason(mapping.root_error),
                 "create " + mapping.root + " or correct " + drive_variable(mapping.drive) +
                     ": every path on " + drive_name(mapping.drive) + " fails until then");
      }
      add(std::move(finding));
    }
    Finding start;
    start.item = "working directory";
    std::string host;
    if (!dos::start_directory_known(host)) {
      start.host_path = host;
      set_problem(start,
                  "lies on no drive: the run stops at once, and nothing else is looked at here",
                  "start talmail in a directory of the board, or set the TALMAIL_DRIVE_ variable "
                  "of its drive (C: for the board's drive C:) to that drive's root");
      add(std::move(start));
      return false;
    }
    std::string directory;
    dos::getcurdir(0, directory);
    start.value = drive_name(dos::getdisk()) + "\\" + directory;
    start.host_path = host;
    start.found = "the run starts on drive " + drive_name(dos::getdisk());
    add(std::move(start));
    return true;
  }

  // WAFFLE and the static file; then its four settings.
  void check_static_file() {
    const StaticLookup& first = setup_.node;
    Finding waffle;
    waffle.item = "WAFFLE";
    if (first.result == Result::kNoWaffle) {
      set_problem(waffle, "not set: the run stops after the banner",
                  "set WAFFLE to the static file's DOS path, e.g. c:\\waffle\\system\\static");
      add(std::move(waffle));
      return;
    }
    PathLook place = look_at(first.path);
    waffle = finding_at("WAFFLE", first.path, place);
    if (first.result == Result::kNotOpened) {
      std::string why = place.why.empty() ? reason(first.error) : place.why;
      set_problem(
          waffle, "the static file cannot be opened: " + why,
          place.fix.empty() ? "correct WAFFLE, or make the static file readable" : place.fix);
      add(std::move(waffle));
      return;
    }
    if (first.result == Result::kNotRead) {
      set_problem(waffle, "the static file cannot be read: " + reason(first.error),
                  "check the disk; copy the static file anew");
      add(std::move(waffle));
      return;
    }
    waffle.found = "the static file, read";
    add(std::move(waffle));
    check_setting("node", setup_.node, "NAME",
                  "without it, mail for the board's own name counts as "
                  "non-local");
    check_setting("alias", setup_.alias, "NAMES", "without it, only the node name is local");
    check_setting("spool", setup_.spool, "c:\\waffle\\spool", "the run stops after the banner");
    check_setting("waffle", setup_.waffle, "c:\\waffle", "the run stops after the banner");
    if (setup_.spool.result == Result::kFound) check_spool();
    if (setup_.waffle.result == Result::kFound) check_admin_directory();
  }

  void check_setting(const std::string& key, const StaticLookup& lookup, const std::string& example,
                     const std::string& without) {
    Finding finding;
    finding.item = key;
    if (lookup.result == Result::kFound) {
      finding.value = lookup.value;
      finding.found = "found";
    } else if (lookup.result == Result::kNotRead) {
      set_problem(finding, "the static file cannot be read: " + reason(lookup.error),
                  "check the disk; copy the static file anew");
    } else {
      set_problem(finding, "the static file has no " + key + ": line; " + without,
                  "add the line \"" + key + ": " + example + "\", the key in the first column");
    }
    add(std::move(finding));
  }

  void check_spool() {
    const std::string& spooldir = setup_.settings.spooldir;
    std::optional<SpoolPlace> spool = spool_place(spooldir);
    if (!spool) {
      Finding finding;
      finding.item = "spool directory";
      finding.value = spooldir;
      set_problem(finding, "the spool setting has no drive and directory: the run stops",
                  "write the spool setting with its drive and directory, e.g. \"spool: "
                  "c:\\waffle\\spool\"");
      add(std::move(finding));
      return;
    }
    spool_ = spool;
    PathLook place = look_at(spool->path);
    Finding finding = finding_at("spool directory", spool->path, place);
    if (place.kind != Kind::kDirectory) {
      set_missing(finding, place,
                  "create the spool directory, or correct the spool setting of the static file");
      finding.found += ": the run cannot enter it and ends with 245";
      add(std::move(finding));
      return;
    }
    finding.found = "entered as " + spool->directory + " on drive " + drive_name(spool->drive);
    spool_entered_ = true;
    add(std::move(finding));
    add(lock_probe("spool lock", spool->path, place.host, "spool directory", false));
  }

  // The error log's directory and the error log.
  void check_admin_directory() {
    const std::string& admin = setup_.settings.maindir;
    PathLook place = look_at(admin);
    Finding directory = finding_at("admin directory", admin, place);
    if (place.kind != Kind::kDirectory) {
      set_missing(directory, place, "create the directory " + admin);
      directory.found += ": error-log entries would be lost";
      add(std::move(directory));
      return;
    }
    if (!dos::can_write(admin)) {
      set_problem(directory,
                  "the error log cannot be made here: " + reason(dos::last_error()) +
                      "; error-log entries would be lost",
                  "give the run's user write access to " + place.host);
      add(std::move(directory));
      return;
    }
    directory.found = "writable";
    add(std::move(directory));

    std::string errlog = admin + "\\talmail";
    PathLook log_place = look_at(errlog);
    Finding log = finding_at("error log", errlog, log_place);
    if (log_place.kind == Kind::kMissing) {
      log.found = "not made yet: the first entry makes it";
    } else if (log_place.kind != Kind::kPlain) {
      set_missing(log, log_place, "remove what stands at " + log_place.host);
      log.found += ": error-log entries would be lost";
    } else if (!dos::can_write(errlog)) {
      set_problem(log, "not writable: " + reason(dos::last_error()),
                  "give the run's user write access to " + log_place.host);
    } else {
      log.found = "writable";
    }
    add(std::move(log));
  }

  void check_config_file() {
    PathLook place = look_at(config_);
    Finding finding = finding_at("configuration file", config_, place);
    switch (setup_.config) {
      case ConfigRead::kRead:
        finding.found = "read";
        break;
      case ConfigRead::kNotOpened:
        set_problem(
            finding,
            "cannot be opened: " + (place.why.empty() ? reason(setup_.config_error) : place.why),
            place.fix.empty() ? "give the configuration file's DOS path; a relative path "
                                "is taken from the working directory"
                              : place.fix);
        break;
      case ConfigRead::kNotRead:
        set_problem(finding, "cannot be read: " + reason(setup_.config_error),
                    "check the disk; copy the file anew");
        break;
    }
    add(std::move(finding));
  }

  bool config_read() const { return setup_.config == ConfigRead::kRead; }

  // The site list and each of its sites, from the spool directory as the
  // walk sees them.
  std::vector<Finding> check_site_list() {
    std::vector<Finding> findings;
    if (!config_read()) return findings;
    const std::string& boxfile = setup_.settings.boxlistfile;
    if (!spool_entered_) {
      Finding finding;
      finding.item = "site list";
      finding.value = boxfile;
      set_note(finding, "not looked at: the run does not get to it",
               "set the spool directory right first");
      findings.push_back(std::move(finding));
      return findings;
    }
    int start_drive = dos::getdisk();
    dos::setdisk(spool_->drive);
    if (dos::chdir(spool_->directory) == 0) {
      // What the run's scans would make of the sites' work lists, as queue
      // sees them; the walk below looks at the sites themselves.
      SpoolView spool = view_spool(boxfile, setup_.body_only);
      if (dos::chdir(spool_->directory) == 0) walk_site_list(boxfile, spool, findings);
    }
    dos::setdisk(start_drive);
    return findings;
  }

  void walk_site_list(const std::string& boxfile, const SpoolView& spool,
                      std::vector<Finding>& findings) {
    PathLook place = look_at(boxfile);
    Finding list = finding_at("site list", boxfile, place);
    SiteList sites(boxfile);
    if (!sites.is_open()) {
      int error = dos::last_error();
      set_problem(list,
                  "cannot be opened: " + (place.why.empty() ? reason(error) : place.why) +
                      "; no site is scanned",
                  place.fix.empty() ? "correct line 1 of the configuration file (a relative path "
                                      "is taken from the spool directory)"
                                    : place.fix);
      findings.push_back(std::move(list));
      return;
    }
    std::vector<Finding> lines;
    std::string site;
    int64_t count = 0;
    while (sites.next(site)) {
      ++count;
      Finding line = site_line(site, sites.line_number());
      bool back = line.verdict != Verdict::kOk || dos::chdir("..") == 0;
      bool entered = line.verdict == Verdict::kOk;
      lines.push_back(std::move(line));
      if (entered) add_work_list_findings(spool, sites.line_number(), lines);
      if (!back) {
        Finding way_back;
        way_back.item = "spool directory";
        way_back.value = spool_->path;
        set_problem(way_back, "cannot be entered again after a site: " + reason(dos::last_error()),
                    "check the spool directory's access");
        lines.push_back(std::move(way_back));
        break;
      }
    }
    if (sites.read_error() != 0) {
      set_problem(list, "cannot be read to its end: " + reason(sites.read_error()),
                  "check the disk; copy the site list anew");
    } else if (count == 0) {
      set_note(list, "names no site: no mail is counted", "add one line per neighbour site");
    } else {
      list.found = counted(count, "site");
    }
    findings.push_back(std::move(list));
    for (Finding& line : lines)
      findings.push_back(std::move(line));
  }

  // What the scan of the site of line `number` would stumble on in its work
  // list, each a failure of the run.
  static void add_work_list_findings(const SpoolView& spool, int64_t number,
                                     std::vector<Finding>& findings) {
    auto site = std::find_if(spool.sites.begin(), spool.sites.end(),
                             [number](const SiteView& view) { return view.line == number; });
    if (site == spool.sites.end()) return;
    Finding list;
    list.item = "work list";
    list.value = site->site + "\\x.ok";
    if (!site->directory.empty()) list.host_path = site->directory + "/x.ok";
    auto add = [&findings, &list](std::string found, std::string fix) {
      Finding finding = list;
      set_problem(finding, std::move(found), std::move(fix));
      findings.push_back(std::move(finding));
    };
    if (site->state == SiteView::State::kWorkListNotOpened) {
      add("cannot be opened: " + reason(site->error) +
              ": the run can neither list the site's jobs in it nor read them " +
              "back, and counts none of them; a failure",
          "remove what stands at " + list.host_path + "; the run makes its work list itself");
    } else if (site->state == SiteView::State::kWorkListUnreadable) {
      add("left over by a stopped run, cannot be read: " + reason(site->error) +
              ": the run counts none of the site's jobs; a failure",
          "give the run's user read access to it; check the disk");
    }
    for (const std::string& line : site->path_lines) {
      add("left over by a stopped run, names " + line +
              ", a path and no file of the site directory: the run skips it; a failure",
          "remove that line from x.ok");
    }
    for (const MailJob& job : site->jobs) {
      if (job.kind != ExecuteKind::kUnreadable) continue;
      if (job.error == ENOENT) {
        add("left over by a stopped run, names " + job.execute_file +
                ", which is gone: the run reports \"Coud not open >" + job.execute_file +
                "<\"; a failure",
            "remove that line from x.ok");
      } else {
        add("names " + job.execute_file + ", which cannot be read: " + reason(job.error) +
                ": the run reports \"Coud not open >" + job.execute_file + "<\"; a failure",
            "give the run's user read access to " + job.execute_file);
      }
    }
  }

  // One site line; in its site directory when it could be entered.
  Finding site_line(const std::string& site, int64_t number) {
    Finding finding;
    finding.item = "site line " + std::to_string(number);
    finding.value = site;
    std::string fix = "correct line " + std::to_string(number) +
                      " of the site list, or create the site's directory below the spool "
                      "directory";
    if (site.empty()) {
      set_problem(finding,
                  "names no site (an empty line, or a blank before the name): the run reports it",
                  "remove the line, or write the site's name in the first column");
      return finding;
    }
    if (dos::chdir(site) != 0) {
      int error = dos::last_error();
      std::optional<std::string> host = dos::host_path_of(site);
      if (host) finding.host_path = *host;
      set_problem(finding,
                  "no directory below the spool directory: " + reason(error) +
                      "; the run reports it and goes on",
                  fix);
      return finding;
    }
    std::optional<std::string> here = dos::host_path_of(".");
    if (here) finding.host_path = *here;
    finding.found = "the site's directory";
    return finding;
  }

  // The mail log: its path, its directory, the log itself, an interrupted
  // rewrite beside it, its lock, and what it holds.
  std::vector<Finding> check_mail_log() {
    std::vector<Finding> findings;
    if (!config_read()) return findings;
    const std::string& log = setup_.settings.outlogfile;
    PathLook place = look_at(log);
    Finding finding = finding_at("mail log", log, place);
    if (log.empty()) {
      set_problem(finding, "line 2 of the configuration file names no mail log",
                  "write the mail log's path as line 2, e.g. c:\\waffle\\admin\\mailadm");
      findings.push_back(std::move(finding));
      return findings;
    }
    if (has_reserved_name(log)) {
      set_problem(finding,
                  "has the name of a file that talmail keeps beside the log: the run "
                  "refuses it",
                  "give the mail log another name in line 2 of the configuration file");
      findings.push_back(std::move(finding));
      return findings;
    }
    LogPlace log_at = log_place(log);
    if (!log_at.found) {
      int error = dos::last_error();
      std::string why = place.why.empty() ? reason(error) : place.why;
      set_problem(finding, "its directory cannot be reached: " + why,
                  place.fix.empty() ? "create the log's directory, or correct line 2 of the "
                                      "configuration file"
                                    : place.fix);
      findings.push_back(std::move(finding));
      return findings;
    }
    findings.push_back(log_directory_finding(log_at));
    check_log_file(finding, place);
    if (!log_at.has_drive && finding.verdict == Verdict::kOk) {
      set_note(finding, finding.found + "; without a drive the log is never rewritten with totals",
               "give the mail log with its drive and directory, e.g. c:\\waffle\\admin\\mailadm");
    }
    findings.insert(findings.begin(), std::move(finding));
    // The lock first: its note tells whose a temporary file is.
    std::string lock = lock_path(log, log_at);
    PathLook lock_at = look_at(lock);
    Finding lock_finding = lock_probe("mail log lock", lock, lock_at.host, "mail log", true);
    findings.push_back(temporary_file_finding(log_at));
    findings.push_back(std::move(lock_finding));
    if (place.kind == Kind::kPlain || temporary_kind_ == Kind::kPlain) {
      findings.push_back(read_shape(log, place.host));
    }
    return findings;
  }

  Finding log_directory_finding(const LogPlace& log_at) {
    std::string directory = log_directory(log_at);
    PathLook place = look_at(directory);
    Finding finding = finding_at("mail log directory", directory, place);
    if (!dos::can_write(directory)) {
      set_problem(finding,
                  "not writable: " + reason(dos::last_error()) +
                      "; the run can neither lock nor rewrite the log",
                  "give the run's user write access to " + place.host);
    } else {
      finding.found = "writable";
    }
    return finding;
  }

  void check_log_file(Finding& finding, const PathLook& place) {
    const std::string& log = setup_.settings.outlogfile;
    if (place.kind == Kind::kMissing) {
      finding.found = "not made yet: the first run makes it";
      return;
    }
    if (place.kind != Kind::kPlain) {
      set_missing(finding, place, "remove what stands at " + place.host);
      finding.found += ": the run cannot open it";
      return;
    }
    dos::File opened = dos::File::open(log, "r", dos::CtrlZ::kOrdinary);
    if (!opened.is_open()) {
      set_problem(finding, "cannot be opened for reading: " + reason(dos::last_error()),
                  "give the run's user read and write access to " + place.host);
      return;
    }
    if (!dos::can_write(log)) {
      set_problem(finding, "not writable: " + reason(dos::last_error()),
                  "give the run's user write access to " + place.host);
      return;
    }
    int64_t names = dos::entry_facts(log).names;
    if (names > 1) {
      set_problem(finding,
                  "has " + std::to_string(names) +
                      " names (hard links): the run refuses it, since a rewrite keeps only one",
                  "remove the other names of " + place.host);
      return;
    }
    finding.found = "readable and writable";
  }

  Finding temporary_file_finding(const LogPlace& log_at) {
    std::string temporary = beside_log(log_at, kTempName);
    PathLook place = look_at(temporary);
    dos::EntryFacts facts = dos::entry_facts(temporary);
    // A link that leads nowhere has no host path of its own to follow.
    if (facts.link && place.host.empty()) {
      place.host = look_at(log_directory(log_at)).host + "/" + std::string(kTempName);
    }
    temporary_kind_ = facts.link ? Kind::kOther : facts.kind;
    temporary_ = temporary;
    temporary_host_ = place.host;
    Finding finding = finding_at("interrupted rewrite", temporary, place);
    switch (temporary_kind_) {
      case Kind::kMissing:
        finding.found = "none";
        break;
      case Kind::kPlain:
        judge_trace(finding, log_at, facts);
        break;
      case Kind::kDirectory:
      case Kind::kOther:
        set_problem(finding,
                    dos::entry_kind_text(facts) +
                        ": no trace of a rewrite, but in its way: every rewrite fails",
                    "remove what stands at " + place.host);
        break;
      case Kind::kUnknown:
        set_problem(finding,
                    "cannot be looked up: " + reason(dos::last_error()) + "; the run cannot start",
                    "give the run's user read access to the log's directory");
        break;
    }
    return finding;
  }

  // A plain file under the temporary name is put back only when the lock's
  // note claims it; the run refuses one that it does not.
  void judge_trace(Finding& finding, const LogPlace& log_at, const dos::EntryFacts& facts) {
    if (log_lock_held_) {
      set_note(finding, "a run holds the lock: this may be its rewrite at work",
               "look again once that run has ended");
      return;
    }
    std::optional<std::string> note = log_lock_.read_note();
    if (note && noted_log_name(*note, facts.identity)) {
      set_note(finding,
               "a rewrite was stopped: this file holds the whole log from before it, and the "
               "next run puts it back",
               "let the next run restore it; do not delete it");
      return;
    }
    ForeignTrace trace = foreign_trace(log_directory(log_at), log_at.name);
    set_problem(finding, trace.found + "; the run refuses to start", trace.fix);
  }

  // A run takes `path` exclusively; a shared lock without waiting tells
  // whether one holds it now, and is let go at once.  The lock of `what` is
  // a lock file when `lock_file`, which the run opens for writing.
  Finding lock_probe(const std::string& item, const std::string& path, const std::string& host,
                     const std::string& what, bool lock_file) {
    Finding finding;
    finding.item = item;
    finding.value = path;
    finding.host_path = host;
    Kind kind = dos::file_kind(path);
    if (kind == Kind::kMissing && !(lock_file && dos::entry_facts(path).link)) {
      finding.found = "free: not made yet, the run makes it";
      return finding;
    }
    if (lock_file && !lock_file_of_its_own(finding, path, host)) return finding;
    dos::FileLock probe_lock;
    dos::LockResult probe = probe_lock.acquire_shared(path, 0);
    switch (probe) {
      case dos::LockResult::kLocked:
      case dos::LockResult::kMissing:
        finding.found = "free";
        // Kept while the log is looked at: its note tells whose a
        // temporary file is.
        if (lock_file) log_lock_ = std::move(probe_lock);
        break;
      case dos::LockResult::kBusy:
        if (lock_file) log_lock_held_ = true;
        set_problem(
            finding,
            "held: another talmail is working on this " + what + ", and a run now would be refused",
            "wait for that run to end; \"fuser -v " + host + "\" shows it");
        return finding;
      case dos::LockResult::kReadersOnly:
      case dos::LockResult::kRefused:
      case dos::LockResult::kFailed:
        set_problem(finding, "cannot be locked: " + reason(dos::last_error()),
                    "give the run's user access to " + host);
        return finding;
    }
    if (lock_file && !dos::can_write(path)) {
      set_problem(finding, "not writable: " + reason(dos::last_error()),
                  "give the run's user write access to " + host);
    }
    return finding;
  }

  // A run uses only a plain file of one name as its lock file, one that no
  // link leads into: its note would be written into whatever else it is.
  bool lock_file_of_its_own(Finding& finding, const std::string& path, const std::string& host) {
    dos::EntryFacts facts = dos::entry_facts(path);
    std::string what;
    if (facts.link || facts.kind != Kind::kPlain) {
      what = dos::entry_kind_text(facts);
    } else if (facts.names > 1) {
      what = "a file with " + std::to_string(facts.names) + " names (hard links)";
    } else {
      return true;
    }
    set_problem(finding, what + ", not a file of its own: the run refuses it",
                "remove what stands at " + host + ", the next run makes it anew");
    return false;
  }

  // The shape of the log that the next run works on, as the report reads it:
  // the log, or the copy that an interrupted rewrite left.
  Finding read_shape(const std::string& log, const std::string& host) {
    Finding finding;
    finding.item = "mail log records";
    report::LogTally tally{report::DateRange{}};
    report::LogRead read = report::read_log(host, 0, tally);
    bool copy = !read.note.empty();
    finding.value = copy ? temporary_ : log;
    finding.host_path = copy ? temporary_host_ : host;
    if (!read.read) {
      if (log_lock_held_) {
        set_note(finding, "not counted while a run holds the lock: " + read.error,
                 "look again once that run has ended");
      } else {
        set_problem(finding, "cannot be read: " + read.error,
                    "check the disk and the access to " + finding.host_path);
      }
      return finding;
    }
    report::Report counted = tally.finish(host, 0);
    LogShape shape;
    shape.source = finding.host_path;
    const report::Overview& overview = counted.overview;
    shape.records = overview.records.messages;
    shape.ferr = overview.ferr;
    shape.block = overview.has_block;
    if (overview.block_date) shape.block_date = report::iso_minute(*overview.block_date);
    shape.block_users = overview.block_users;
    shape.unparsed_lines = overview.unparsed_lines;
    for (const report::UserRow& user : counted.users) {
      int64_t pending = user.pending.value_or(0);
      if (pending == 0) continue;
      ++shape.pending_users;
      shape.pending_bytes = add_amounts(shape.pending_bytes, pending);
    }
    finding.found = shape_text(shape);
    result_.log_shape = std::move(shape);
    return finding;
  }

  static std::string shape_text(const LogShape& shape) {
    std::string text =
        counted(shape.records, "record") + " (" + std::to_string(shape.ferr) + " FERR)";
    if (shape.block) {
      text += ", a summary block of " + shape.block_date.value_or("an unreadable date") + " with " +
              counted(shape.block_users, "user") + ", and behind it ";
    } else {
      text += ", no summary block yet, so the next rewrite counts ";
    }
    text +=
        counted(shape.pending_bytes, "byte") + " of " + counted(shape.pending_users, "local user");
    if (shape.unparsed_lines > 0) {
      text += "; " + counted(shape.unparsed_lines, "line") + " that are no record";
    }
    return text;
  }

  void check_count_type() {
    if (!config_read()) return;
    const std::string& type = setup_.settings.counttype;
    Finding finding;
    finding.item = "count type";
    finding.value = type;
    if (setup_.body_only) {
      finding.found = "\"body\" or \"BODY\" in it: each mail counts with its body alone";
    } else {
      finding.found = "no \"body\" or \"BODY\" in it: each mail counts with its whole data file";
      if (dos::upper_case(type).find("BODY") != std::string::npos) {
        set_note(finding, finding.found + " (\"Body\" and other mixed cases do not count)",
                 "write \"body\" in line 3 of the configuration file to count the body alone");
      }
    }
    add(std::move(finding));
  }

  std::string config_;
  BoardSetup setup_;
  std::optional<SpoolPlace> spool_;
  bool spool_entered_ = false;
  Kind temporary_kind_ = Kind::kMissing;
  std::string temporary_;
  std::string temporary_host_;
  bool log_lock_held_ = false;
  dos::FileLock log_lock_;
  SetupCheck result_;
};

}  // namespace

bool SetupCheck::usable() const {
  return std::none_of(findings.begin(), findings.end(),
                      [](const Finding& f) { return f.verdict == Verdict::kProblem; });
}

SetupCheck check_setup(const std::string& config) {
  return Checker(config).run();
}

std::string fix_line(const Finding& finding) {
  std::string line = finding.item;
  if (!finding.value.empty()) line += " " + finding.value;
  if (line.back() != ':') line += ':';
  return line + " " + finding.found + ": " + finding.fix;
}

}  // namespace talmail::ctl
