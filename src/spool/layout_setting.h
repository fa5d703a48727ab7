// Which spool layout the run and talmailctl read: TALMAIL_SPOOL_LAYOUT,
// read once at the start.  Unset, or "board", is the board's own layout;
// "taylor" a Taylor UUCP spool on a Linux node.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "spool/site_reader.h"
#include "spool/work_list.h"

namespace talmail {

constexpr std::string_view kLayoutVariable = "TALMAIL_SPOOL_LAYOUT";

enum class LayoutKind { kBoard, kTaylor };

// None for a value that names no layout; `value` then holds it.
std::optional<LayoutKind> layout_from_environment(std::string& value);
// What a value that names no layout is told: the variable, the value and
// the values allowed.
std::string unknown_layout_text(std::string_view value);

// "board", "taylor": as the variable names it.
std::string_view layout_name(LayoutKind kind);

std::unique_ptr<SpoolLayout> make_spool_layout(LayoutKind kind, ReadOptions options);
// The run's work lists in that layout: "x.ok" in the board's, where the
// board's software expects it; in memory in a spool of a Unix UUCP, which
// nothing else may write into, leaving out the jobs `left_out`.
std::unique_ptr<WorkLists> run_work_lists(LayoutKind kind, SiteJobs left_out);
// The work lists of a reader that only looks: what the run would take.
std::unique_ptr<WorkLists> look_only_work_lists(LayoutKind kind);

}  // namespace talmail
