/*
 * Turns the layout setting into a LayoutKind, and that kind into the reader and work-list objects
 * the scan is built from. layout_from_environment compares the setting with layout_name(), so the
 * accepted spellings are those layout_name() returns.
 */
#include "spool/layout_setting.h"

#include <utility>

#include "platform/console.h"

namespace talmail {

std::optional<LayoutKind> layout_from_environment(std::string& value) {
  std::optional<std::string> setting = dos::getenv(kLayoutVariable.data());
  // The match is exact: a setting of "Board" equals neither name, so it lands in `value` and gives
  // nullopt. For an accepted setting `value` is left as it was.
  if (!setting || *setting == layout_name(LayoutKind::kBoard)) return LayoutKind::kBoard;
  if (*setting == layout_name(LayoutKind::kTaylor)) return LayoutKind::kTaylor;
  value = *setting;
  return std::nullopt;
}

std::string unknown_layout_text(std::string_view value) {
  return std::string(kLayoutVariable) + " is >" + std::string(value) +
         "<, which names no spool layout: leave it unset, or set it to board (the board's own "
         "layout) or taylor (a Taylor UUCP spool)";
}

std::string_view layout_name(LayoutKind kind) {
  return kind == LayoutKind::kTaylor ? "taylor" : "board";
}

std::unique_ptr<SpoolLayout> make_spool_layout(LayoutKind kind, ReadOptions options) {
  if (kind == LayoutKind::kTaylor) return std::make_unique<TaylorSpoolLayout>(std::move(options));
  return std::make_unique<BoardSpoolLayout>(std::move(options));
}

// `left_out` reaches the Taylor lists alone; for the board kind it is dropped unused.
std::unique_ptr<WorkLists> run_work_lists(LayoutKind kind, SiteJobs left_out) {
  if (kind == LayoutKind::kTaylor) return std::make_unique<MemoryWorkLists>(std::move(left_out));
  return std::make_unique<DiskWorkLists>();
}

std::unique_ptr<WorkLists> look_only_work_lists(LayoutKind kind) {
  if (kind == LayoutKind::kTaylor) return std::make_unique<MemoryWorkLists>();
  return std::make_unique<LookOnlyWorkLists>();
}

}  // namespace talmail
