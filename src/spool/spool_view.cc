#include "spool/spool_view.h"

#include <cerrno>
#include <optional>
#include <set>

#include "platform/console.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/find.h"
#include "platform/text_file.h"
#include "spool/data_file_index.h"
#include "spool/site_walk.h"
#include "spool/work_list.h"

namespace talmail {
namespace {

// Whether the run's work list can take entries: "x.ok" as it stands, or the
// directory in which the run would make it.
bool work_list_writable(dos::FileKind kind) {
  if (kind == dos::FileKind::kPlain) return dos::can_write("x.ok");
  return kind == dos::FileKind::kMissing && dos::can_write(".");
}

// The names that the run's scan takes from its work list, in their order:
// those of a list left over, then the execute files that the search finds
// and the list does not hold yet.  A list left over is gone once a scan of
// the same directory has taken it up (`taken_up`).
std::vector<std::string> work_list_names(SiteView& view, bool taken_up) {
  std::optional<WorkList> left;
  if (!taken_up) {
    left.emplace();
    if (!left->known()) {
      view.state = SiteView::State::kWorkListUnreadable;
      view.error = dos::last_error();
      return {};
    }
  }
  dos::FileKind kind = dos::file_kind("x.ok");
  if (taken_up && kind == dos::FileKind::kPlain) kind = dos::FileKind::kMissing;
  bool writable = work_list_writable(kind);
  std::vector<std::string> names;
  if (left) names = left->left_over();
  dos::ffblk block;
  int done = dos::findfirst("*.x", block, 0);
  if (done != 0 && dos::last_error() != ENOENT) view.search_error = dos::last_error();
  for (; done == 0; done = dos::findnext(block)) {
    if (left && left->xqtdone(block.ff_name)) continue;
    if (!writable) {
      view.not_listed.push_back(block.ff_name);
    } else if (left && left->ends_early()) {
      view.behind_mark.push_back(block.ff_name);
    } else {
      names.push_back(block.ff_name);
    }
  }
  if (kind == dos::FileKind::kDirectory || kind == dos::FileKind::kOther) {
    dos::File opened = dos::File::open("x.ok", "r");
    view.state = SiteView::State::kWorkListNotOpened;
    view.error = dos::last_error();
    return {};
  }
  return names;
}

// The names as the scan takes them when it reads its work list back.
std::vector<std::string> taken_names(SiteView& view, const std::vector<std::string>& lines) {
  WorkLineTaker taker;
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    switch (taker.take(line)) {
      case WorkLine::kJob:
        names.push_back(line);
        break;
      case WorkLine::kTwin:
        break;
      case WorkLine::kPath:
        view.path_lines.push_back(line);
        break;
    }
  }
  return names;
}

void view_site(SiteView& view, bool taken_up, bool body_only) {
  std::optional<std::string> here = dos::host_path_of(".");
  if (here) view.directory = *here;
  std::vector<std::string> names = taken_names(view, work_list_names(view, taken_up));
  if (names.empty()) return;
  DataFileIndex data_files;
  if (!data_files.load() && view.search_error == 0) view.search_error = dos::last_error();
  for (const std::string& name : names)
    view.jobs.push_back(examine_job(name, data_files, body_only));
}

}  // namespace

SpoolView view_spool(std::string_view boxfile, bool body_only) {
  SpoolView view;
  SiteList sites(boxfile);
  view.list_opened = sites.is_open();
  if (!view.list_opened) {
    view.list_error = dos::last_error();
    return view;
  }
  // The directories whose work list a scan has removed: a site named twice
  // finds no list left over the second time.
  std::set<std::string> scanned;
  std::string site;
  while (sites.next(site)) {
    SiteView& entry = view.sites.emplace_back();
    entry.site = site;
    entry.line = sites.line_number();
    if (dos::chdir(site) != 0) {
      entry.state = SiteView::State::kNotEntered;
      entry.error = dos::last_error();
      continue;
    }
    std::string identity = dos::file_identity(".").value_or("");
    view_site(entry, scanned.contains(identity), body_only);
    if (entry.state == SiteView::State::kScanned && !identity.empty()) scanned.insert(identity);
    if (dos::chdir("..") != 0) {
      view.came_back = false;
      view.back_error = dos::last_error();
      return view;
    }
  }
  view.list_error = sites.read_error();
  return view;
}

}  // namespace talmail
