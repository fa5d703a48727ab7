// Which spool layout the run and talmailctl read, and the layout of each
// name: TALMAIL_SPOOL_LAYOUT for the board's files, read once at the
// start, or a node's layout key.  Unset, or "board", is the board's own
// layout; "taylor" a Taylor UUCP spool on a Linux node.  Everything else
// asks the SpoolLayout of the kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "spool/site_reader.h"

namespace talmail {

constexpr std::string_view kLayoutVariable = "TALMAIL_SPOOL_LAYOUT";

// A layout as a setting holds it; spool_layout() answers for it.
enum class LayoutKind { kBoard, kTaylor };

const SpoolLayout& spool_layout(LayoutKind kind);
// The layout that `kind` is not: the one a site directory may look like by
// mistake.
const SpoolLayout& other_layout(LayoutKind kind);

// None for a value that names no layout; `value` then holds it.
std::optional<LayoutKind> layout_from_environment(std::string& value);
// What a value that names no layout is told: the variable, the value and
// the values allowed.
std::string unknown_layout_text(std::string_view value);
// The values that TALMAIL_SPOOL_LAYOUT may hold, for a text that follows
// "set it to".
std::string layout_values_text();

// The layout a node's layout key names; none for a name of no layout.
std::optional<LayoutKind> layout_named(std::string_view name);
// The values a node's layout key may hold, for a text that follows
// "write".
std::string layout_key_values_text();

// "board", "taylor": as the variable names it.
std::string_view layout_name(LayoutKind kind);

}  // namespace talmail
