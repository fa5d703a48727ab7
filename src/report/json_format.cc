#include <nlohmann/json.hpp>

#include "report/formats.h"

namespace talmail::report {
namespace {

using Json = nlohmann::ordered_json;

// The version of the JSON's shape, raised whenever fields are added (a
// field never changes its name or meaning).  2 added the schema itself,
// the filters of names, today, the alerts, the overview's months, the hours,
// the months between and each month's change, and gives every row of the
// tables of names, in the order of --sort.
constexpr int kJsonSchema = 2;

Json value_of(Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kText:
      return std::move(cell.text);
    case Cell::Kind::kNumber:
      return cell.number;
    case Cell::Kind::kNull:
      break;
  }
  return nullptr;
}

// The members in the order of the columns, room made for them at once: a
// report has thousands of rows.
Json object_of(const Table& table, std::vector<Cell>& row) {
  Json object = Json::object();
  Json::object_t& members = object.get_ref<Json::object_t&>();
  members.reserve(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    members.emplace(table.columns[i], value_of(row[i]));
  return object;
}

Json day_or_null(const std::optional<Day>& day) {
  return day ? Json(iso_day(*day)) : Json(nullptr);
}

Json names_of(const std::vector<std::string>& names, const FieldText& field_text) {
  Json list = Json::array();
  for (const std::string& name : names)
    list.push_back(field_text.utf8(name));
  return list;
}

Json alerts_json(const Report& report, const FieldText& field_text) {
  Json list = Json::array();
  for (const Alert& alert : alerts_of(report)) {
    Json object = Json::object();
    object["kind"] = alert_key(alert.kind);
    object["count"] = alert.count;
    object["bytes"] = alert.bytes ? Json(*alert.bytes) : Json(nullptr);
    object["rows"] = names_of(alert.rows, field_text);
    list.push_back(std::move(object));
  }
  return list;
}

}  // namespace

std::string json_report(const Report& report, const std::vector<Section>& sections,
                        const FieldText& field_text) {
  Json json = Json::object();
  json["schema"] = kJsonSchema;
  json["log"] = report.log;
  json["since"] = day_or_null(report.range.since);
  json["until"] = day_or_null(report.range.until);
  json["only_users"] = names_of(report.range.users, field_text);
  json["only_sites"] = names_of(report.range.sites, field_text);
  json["today"] = day_or_null(report.today);
  json["alerts"] = alerts_json(report, field_text);
  for (Section section : sections) {
    Table table = table_of(report, section, field_text);
    if (section == Section::kOverview) {
      json[table.key] = object_of(table, table.rows.front());
      continue;
    }
    Json rows = Json::array();
    rows.get_ref<Json::array_t&>().reserve(table.rows.size());
    for (auto& row : table.rows)
      rows.push_back(object_of(table, row));
    json[table.key] = std::move(rows);
  }
  // Bytes that are no UTF-8 (a log read with --charset none) come out as
  // U+FFFD rather than as invalid JSON.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace talmail::report
