// CSV as RFC 4180 has it, for the tables of talmailctl.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talmail {

// A field that holds a comma, a quote or a line break is quoted, its quotes
// doubled.
std::string csv_field(std::string_view text);
// The fields as one record, ended by CR LF.
std::string csv_record(const std::vector<std::string>& fields);

}  // namespace talmail
