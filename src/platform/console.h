// The console, the environment, the clock and the end of the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dos {

void print(std::string_view text);
void clrscr();
// "<prefix>: <system text for the error>" on the error output.
void perror(std::string_view prefix, int error);
[[noreturn]] void exit(int status);

std::optional<std::string> getenv(const char* name);

// The local time as "05-Mar-1996 09:07", with English month names.
std::string local_date_stamp();

// The system's text for an errno value.
std::string error_text(int error);
int last_error();

}  // namespace dos
