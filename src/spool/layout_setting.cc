/*
 * Maps a setting's text to a layout kind and a kind to one of two shared constant layouts, whose
 * own name() serves both the look-up and the texts shown, so the two agree.
 */
#include "spool/layout_setting.h"

#include "platform/console.h"

namespace talmail {
namespace {

// Constants made at compile time: a layout holds nothing, one of each
// serves every scan.
constinit const BoardSpoolLayout kBoardLayout;
constinit const TaylorSpoolLayout kTaylorLayout;

std::string choice(const SpoolLayout& layout, std::string_view quote) {
  return std::string(quote) + std::string(layout.name()) + std::string(quote) + " (" +
         std::string(layout.what_it_is()) + ")";
}

}  // namespace

// Every kind but kTaylor falls to the board's layout, so a new kind needs its own branch here, in
// other_layout() and in layout_named().
const SpoolLayout& spool_layout(LayoutKind kind) {
  if (kind == LayoutKind::kTaylor) return kTaylorLayout;
  return kBoardLayout;
}

const SpoolLayout& other_layout(LayoutKind kind) {
  return spool_layout(kind == LayoutKind::kTaylor ? LayoutKind::kBoard : LayoutKind::kTaylor);
}

std::optional<LayoutKind> layout_from_environment(std::string& value) {
  // data() ends in a NUL here only because the view covers a whole string literal.
  std::optional<std::string> setting = dos::getenv(kLayoutVariable.data());
  if (!setting) return LayoutKind::kBoard;
  std::optional<LayoutKind> named = layout_named(*setting);
  // `value` stays untouched when the variable is unset or names a layout.
  if (!named) value = *setting;
  return named;
}

std::string unknown_layout_text(std::string_view value) {
  return std::string(kLayoutVariable) + " is >" + std::string(value) +
         "<, which names no spool layout: leave it unset, or set it to " + layout_values_text();
}

std::string layout_values_text() {
  return choice(kBoardLayout, "") + " or " + choice(kTaylorLayout, "");
}

// The match is exact, case and blanks included: "Taylor" gives none.
std::optional<LayoutKind> layout_named(std::string_view name) {
  if (name == kBoardLayout.name()) return LayoutKind::kBoard;
  if (name == kTaylorLayout.name()) return LayoutKind::kTaylor;
  return std::nullopt;
}

std::string layout_key_values_text() {
  return choice(kTaylorLayout, "\"") + " or " + choice(kBoardLayout, "\"");
}

std::string_view layout_name(LayoutKind kind) {
  return spool_layout(kind).name();
}

}  // namespace talmail
