// The output formats of a report, each the whole output as UTF-8 text.
// `sections` says which parts to give, in the order of kAllSections.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/report.h"
#include "report/tables.h"

namespace talmail::report {

std::string text_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text);
// One table, RFC 4180 from its first byte: a header row of its field
// names, CR LF line ends.
std::string csv_report(const Report& report, Section section, const FieldText& field_text);
std::string json_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text);
// Where a format's output goes piece by piece: false when a piece could not
// be written (the sink keeps why).
using OutputSink = std::function<bool(std::string_view)>;
// The same JSON handed to `sink` in pieces of some 64 KiB as it is made:
// the output of many rows is never held whole.  False when a piece could
// not be written; nothing is handed on after that.
bool write_json_report(const Report& report, const std::vector<Section>& sections,
                       const FieldText& field_text, const OutputSink& sink);
// One self-contained page: no script, nothing loaded from elsewhere.
std::string html_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text);

}  // namespace talmail::report
