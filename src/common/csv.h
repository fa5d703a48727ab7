// CSV as RFC 4180 has it, for the tables of talmailctl.
#pragma once

#include <string>
#include <vector>

namespace talmail {

// The fields as one record, ended by CR LF.  A field that holds a comma, a
// quote or a line break is quoted, its quotes doubled.  Text that a
// spreadsheet would take for a formula (beginning with =, +, -, @, a tab or
// a carriage return: a recipient or sender from a remote site can be
// anything) gets a leading ' first, the common way of keeping it text.  The
// fields that `numbers` marks are numbers of our own, written as they
// stand: a negative one is no formula.
std::string csv_record(const std::vector<std::string>& fields,
                       const std::vector<bool>& numbers = {});

}  // namespace talmail
