// Colour for text meant for a terminal: a few SGR sequences, used only
// when the caller has decided that the output is a terminal that wants them.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace talmail {

enum class Paint { kHeading, kProblem, kWarning };

// `text` in the paint's colour when `on`, else as it is.
std::string painted(std::string_view text, Paint paint, bool on);

// shown_on_terminal() for painted output: the sequences of painted() stay
// sequences, everything between them is shown as it would be unpainted.
std::string shown_painted(std::string_view output, dos::Terminal terminal);

}  // namespace talmail
