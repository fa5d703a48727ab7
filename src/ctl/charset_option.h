// --charset of the commands that show the board's bytes: the code page
// they are read in, turned into the UTF-8 of the output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "ctl/command.h"
#include "report/tables.h"

namespace talmail::ctl {

// `whose` says what holds the bytes: "log's", "spool's".
void add_charset_option(CLI::App& command, std::string& charset, std::string_view whose);

// How the fields become UTF-8 with the code page `charset`; a failure of
// bad usage, named for `command`, for one that iconv does not know.
std::optional<Failure> field_text(std::string_view command, const std::string& charset,
                                  report::FieldText& text);

}  // namespace talmail::ctl
