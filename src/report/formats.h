// The output formats of a report, each the whole output as UTF-8 text.
// `sections` says which parts to give, in the order of kAllSections.
#pragma once

#include <string>
#include <vector>

#include "report/report.h"
#include "report/tables.h"

namespace talmail::report {

std::string text_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text);
// One table, RFC 4180: a header row of its field names, CR LF line ends;
// a report cut by filters says which in a line of its own in front, "# ...".
std::string csv_report(const Report& report, Section section, const FieldText& field_text);
std::string json_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text);
// One self-contained page: no script, nothing loaded from elsewhere.
std::string html_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text);

}  // namespace talmail::report
