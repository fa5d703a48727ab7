/*
 * Turns a node's TOML file into a NodeConfig in two passes: keys_of() checks the keys and reduces
 * each value to text with its line, then the take_ functions fill the config from that map. Their
 * order matters, since later ones read what earlier ones stored: the layout decides whether the
 * sites key may be missing, the log's path gives the error log its default place, and the UUCP
 * configuration's path must be set before a missing node name is looked up in it. The first
 * failure ends the reading and comes back as a status that names the node's file, even when the
 * fault lies in the UUCP configuration.
 */
#include "board/node_config.h"

#include <toml++/toml.h>
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "board/file_names.h"
#include "board/places.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

// A configuration file is a few hundred bytes: a file this long is
// something else, and is not read into memory whole.
constexpr int64_t kLargestFile = 1024 * 1024;

constexpr std::string_view kDoing = "reading";
constexpr std::string_view kBlanks = " \t";

// A key that is not listed here is refused by keys_of(), so a new setting needs its name here as
// well as a take_ function that reads it. The refusal prints the names in this order.
constexpr std::string_view kKeys[] = {"layout",
                                      "spool",
                                      "sites",
                                      "log",
                                      "count",
                                      "node",
                                      "alias",
                                      "uucp_config",
                                      "user",
                                      "error_log",
                                      "rates",
                                      "archive_after_days",
                                      "archive_after_mib"};
// The keys whose value is a whole number, each one > 0.
constexpr std::string_view kNumberKeys[] = {"archive_after_days", "archive_after_mib"};
// take_choices(), take_paths() and take_error_log() use the result of find() for these keys
// without testing it against end(). A key taken off this list needs such a test there.
constexpr std::string_view kRequired[] = {"layout", "spool", "log"};

std::string key_list() {
  std::string list;
  for (std::string_view key : kKeys)
    list += (list.empty() ? "" : ", ") + std::string(key);
  return list;
}

// A key's value, as a string, and the line it stands on.
struct Given {
  // A number is held as its decimal digits and an alias array as its names joined by blanks, so
  // that the take_ functions deal with text alone.
  std::string text;
  int64_t line = 0;
};
using Keys = std::map<std::string, Given, std::less<>>;

// For faults in what the file says: the code is EINVAL and the path is the node's file, while the
// reason carries the line and key.
dos::Status refused(const std::string& file, std::string reason) {
  return dos::Status::with_reason(EINVAL, std::move(reason), kDoing, file);
}

std::string line_text(int64_t line) {
  return "line " + std::to_string(line);
}

// "line 3: spool "var/spool"", for a reason that names a value.
std::string value_text(std::string_view key, const Given& given) {
  return line_text(given.line) + ": " + std::string(key) + " \"" + given.text + "\"";
}

std::string_view type_word(toml::node_type type) {
  switch (type) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
    case toml::node_type::floating_point:
      return "a number";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "a date or time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

// A name with a blank or tab inside would read as two once it stands in a blank-separated list.
bool is_one_name(std::string_view text) {
  return !text.empty() && text.find_first_of(kBlanks) == std::string_view::npos;
}

}  // namespace

dos::StatusOr<std::string> read_small_file(const std::string& path) {
  dos::File file = dos::File::open_host(path, "r", dos::CtrlZ::kOrdinary);
  if (!file.is_open()) return dos::Status(file.open_status().error(), kDoing, path);
  // The length is tested before anything is read. A file of exactly 1048576 bytes still passes;
  // one byte more is refused.
  if (file.length() > kLargestFile) {
    return dos::Status::with_reason(
        EFBIG, "larger than " + std::to_string(kLargestFile / 1024) + " KiB, no configuration file",
        kDoing, path);
  }
  // The body is empty because the call in the condition does the work: each round adds to the text
  // that the file object stores. The loop ends on an error as well as at the end of the file,
  // hence the test of read_error() behind it.
  while (file.read_ahead()) {
  }
  if (file.read_error() != 0) return dos::Status(file.read_error(), kDoing, path);
  return std::string(file.stored_ahead());
}

namespace {

// The names of an alias array into `names`, blank-separated; the reason
// when an element is no name.
std::optional<std::string> joined_names(const toml::array& array, std::string& names) {
  // ["bbs", "bbs2"] becomes "bbs bbs2"; an empty array leaves `names` empty and is no failure. On
  // a failure `names` may hold the elements before the bad one, so the caller must drop it.
  for (const toml::node& element : array) {
    const toml::value<std::string>* name = element.as_string();
    if (!name) return "an element is " + std::string(type_word(element.type())) + ", not a string";
    if (!is_one_name(name->get())) return "the element \"" + name->get() + "\" is not one name";
    names += (names.empty() ? "" : " ") + name->get();
  }
  return std::nullopt;
}

// The value of `key` as a string: only the alias list may be an array.
dos::StatusOr<Given> given_of(const std::string& file, std::string_view key,
                              const toml::node& value) {
  Given given;
  // The line where the value begins, which for an array over several lines is that of its opening
  // bracket.
  given.line = value.source().begin.line;
  std::string at = line_text(given.line) + ": " + std::string(key);
  bool number =
      std::find(std::begin(kNumberKeys), std::end(kNumberKeys), key) != std::end(kNumberKeys);
  if (number) {
    const toml::value<int64_t>* count = value.as_integer();
    // as_integer() gives null for anything but a TOML integer, so 1.5 is refused as "a number" and
    // a quoted "30" as "a string". For 0 or -5 `count` is set, and the reason reads "a number
    // below 1".
    if (count && count->get() > 0) {
      given.text = std::to_string(count->get());
      return given;
    }
    return refused(file, at + " is " + std::string(type_word(value.type())) +
                             (count ? " below 1" : "") +
                             ", where a whole number of 1 or more is wanted");
  }
  // An alias written as a string is taken as it stands, since it may already hold several names
  // with blanks between them. An empty string passes here too; what a key needs beyond being a
  // string is for its take_ function to check.
  if (const toml::value<std::string>* text = value.as_string()) {
    given.text = text->get();
    return given;
  }
  bool list = key == "alias";
  if (list && value.is_array()) {
    std::optional<std::string> wrong = joined_names(*value.as_array(), given.text);
    if (wrong) return refused(file, at + ": " + *wrong);
    return given;
  }
  return refused(file, at + " is " + std::string(type_word(value.type())) + ", where " +
                           (list ? "a string or an array of strings" : "a string") + " is wanted");
}

// The keys that the file sets, each one known.
dos::StatusOr<Keys> keys_of(const std::string& file, const toml::table& table) {
  Keys keys;
  // The table is sorted by key, not by place in the file: with two bad keys, the one reported is
  // the first by name. A [section] shows up here as a key as well, and is refused as unknown
  // unless it bears a known name, when given_of() refuses it as a table.
  for (auto&& [key, value] : table) {
    if (std::find(std::begin(kKeys), std::end(kKeys), key.str()) == std::end(kKeys)) {
      return refused(file, line_text(key.source().begin.line) + ": unknown key \"" +
                               std::string(key.str()) + "\"; the keys are " + key_list());
    }
    dos::StatusOr<Given> given = given_of(file, key.str(), value);
    if (!given.ok()) return given.status();
    keys[std::string(key.str())] = *given;
  }
  // Only presence is tested: a required key set to "" passes here. The reason has no line number,
  // as there is no line to point to.
  for (std::string_view key : kRequired) {
    if (!keys.contains(key)) {
      return refused(file, "no " + std::string(key) + " key, which every node's file needs");
    }
  }
  return keys;
}

// A host path as it is shown: a trailing "/" cut off, but for the root's.
std::string shown_path(std::string path) {
  // "/var/spool//" becomes "/var/spool". The size test keeps "/" whole and keeps back() from being
  // called on an empty string.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// The host path of `key`, as shown, and as a DOS path; a file's path may
// not end in "/".
dos::Status take_path(const std::string& file, std::string_view key, const Given& given,
                      bool is_file, std::string& shown, std::string& dos_path) {
  // On either failure below, `shown` and `dos_path` are left as they were.
  if (is_file && given.text.ends_with('/')) {
    return refused(file, value_text(key, given) + ": ends in \"/\", where a file is wanted");
  }
  dos::StatusOr<std::string> converted = dos::dos_path_of_host(given.text);
  if (!converted.ok()) {
    // The conversion's own error code and reason are kept, with the line, key and value put in
    // front; the path is the node's file, not the value that failed.
    return dos::Status::with_reason(converted.status().error(),
                                    value_text(key, given) + ": " + converted.status().reason(),
                                    kDoing, file);
  }
  shown = shown_path(given.text);
  dos_path = *converted;
  return dos::Status();
}

// Must run first, as take_paths() asks config.layout whether the site list may be left out.
dos::Status take_choices(const std::string& file, const Keys& keys, NodeConfig& config) {
  const Given& layout = keys.find("layout")->second;
  std::optional<LayoutKind> named = layout_named(layout.text);
  if (!named) {
    return refused(file, value_text("layout", layout) + ": names no spool layout; write " +
                             layout_key_values_text());
  }
  config.layout = *named;
  config.count = "whole";
  if (auto count = keys.find("count"); count != keys.end()) {
    // The match is exact, so "Body" is refused here, although counts_body_only() would merely take
    // it as not asking for the body.
    if (count->second.text != "whole" && count->second.text != "body") {
      return refused(file, value_text("count", count->second) +
                               ": write \"whole\" (the whole data file) or \"body\" (the body "
                               "alone)");
    }
    config.count = count->second.text;
  }
  // counts_body_only() later searches this text: "body" gives true, and "whole" holds neither
  // spelling it looks for.
  config.settings.counttype = config.count;
  return dos::Status();
}

// The error log: as configured, or beside the mail log; never the mail
// log itself, nor a file that the run keeps beside it.
dos::Status take_error_log(const std::string& file, const Keys& keys, NodeConfig& config) {
  auto configured = keys.find("error_log");
  const Given& log = keys.find("log")->second;
  // For the log "/var/log/bbs/mail" the part up to and including the last "/" is kept,
  // "/var/log/bbs/", and the error log's name is added. The default takes the log key's line,
  // because that is the line that led to it.
  Given given = {
      config.log.substr(0, config.log.find_last_of('/') + 1) + std::string(kErrorLogName),
      log.line};
  if (configured != keys.end()) given = configured->second;
  dos::Status taken =
      take_path(file, "error_log", given, true, config.error_log, config.errlogfile);
  // A failed take_path() has not set errlogfile, which the checks below compare.
  if (!taken.ok()) return taken;
  // The DOS paths, as the run opens them: in any letter case.
  bool is_log = dos::upper_case(config.errlogfile) == dos::upper_case(config.settings.outlogfile);
  // config.error_log is a host path, which has_reserved_name() can take because it looks for the
  // last "/" as well as the last "\".
  if (is_log || has_reserved_name(config.error_log)) {
    std::string at =
        configured != keys.end() ? value_text("error_log", given) : value_text("log", log);
    return refused(file, at + ": the error log would be " + config.error_log +
                             ", the mail log or a file that TALMAIL keeps beside it; name "
                             "another error_log");
  }
  // The admin directory of the board's files: where the error log lies.
  std::size_t cut = config.errlogfile.find_last_of('\\');
  // In "D:\LOG\TALMAIL" the last "\" is at 6, which gives "D:\LOG". In "C:\TALMAIL" it is at 2,
  // and three characters are kept: "C:" without its "\" would mean the drive's current directory,
  // not its root.
  config.settings.maindir = config.errlogfile.substr(0, cut == 2 ? 3 : cut);
  return dos::Status();
}

// Each step runs only while `taken` is good, so the first failure is the one returned. The log
// must come before take_error_log(), which reads both forms of its path.
dos::Status take_paths(const std::string& file, const Keys& keys, NodeConfig& config) {
  Settings& settings = config.settings;
  dos::Status taken =
      take_path(file, "spool", keys.find("spool")->second, false, config.spool, settings.spooldir);
  if (taken.ok()) {
    taken = take_path(file, "log", keys.find("log")->second, true, config.log, settings.outlogfile);
  }
  // A Unix UUCP's spool knows its systems: without a list, all are counted.
  auto sites = keys.find("sites");
  // Once this branch is passed, a missing sites key can only mean a layout that knows its systems.
  // kEverySystem written out in the file is accepted with any layout, and is stored as it is in
  // both fields, since it is no path to convert.
  if (taken.ok() && sites == keys.end() && !spool_layout(config.layout).knows_its_systems()) {
    taken = refused(file, "no sites key, which a board's layout needs: the site list's path");
  } else if (taken.ok() && (sites == keys.end() || sites->second.text == kEverySystem)) {
    config.sites = settings.boxlistfile = kEverySystem;
  } else if (taken.ok()) {
    taken = take_path(file, "sites", sites->second, true, config.sites, settings.boxlistfile);
  }
  if (taken.ok()) taken = take_error_log(file, keys, config);
  return taken;
}

// A file read as the host path it is, on no drive: the UUCP configuration,
// the rates file.  None in `path` when the key is not set.
dos::Status take_host_file(const std::string& file, const Keys& keys, std::string_view key,
                           std::string& path) {
  auto given = keys.find(key);
  if (given == keys.end()) return dos::Status();
  // The value "/" fails as well, since it also ends in "/", and so does an empty string.
  if (!given->second.text.starts_with('/') || given->second.text.ends_with('/')) {
    return refused(file, value_text(key, given->second) +
                             ": not a file's path from the root, beginning with /");
  }
  path = given->second.text;
  return dos::Status();
}

dos::Status take_host_files(const std::string& file, const Keys& keys, NodeConfig& config) {
  // The default goes in first, because take_host_file() leaves the path alone when its key is not
  // set.
  config.uucp_config = std::string(kDefaultUucpConfig);
  dos::Status taken = take_host_file(file, keys, "uucp_config", config.uucp_config);
  if (taken.ok()) taken = take_host_file(file, keys, "rates", config.rates);
  return taken;
}

// The node's name: the file's node key, or the UUCP configuration's.
dos::Status take_node_name(const std::string& file, const Keys& keys, NodeConfig& config) {
  // A node key settles the name, and the UUCP configuration is then not opened at all, so it need
  // not exist.
  if (auto node = keys.find("node"); node != keys.end()) {
    if (!is_one_name(node->second.text)) {
      return refused(file, value_text("node", node->second) + ": not one name");
    }
    config.node = dos::lower_case(node->second.text);
    config.node_source = file;
    return dos::Status();
  }
  // The beginning shared by both reasons below, which tell a configuration that cannot be read
  // from one that holds no name.
  std::string why =
      "no node name: the file has no node key, and the UUCP configuration " + config.uucp_config;
  dos::StatusOr<std::string> text = read_small_file(config.uucp_config);
  if (!text.ok()) {
    return dos::Status::with_reason(
        text.status().error(), why + " cannot be read: " + text.status().reason(), kDoing, file);
  }
  std::optional<std::string> name = uucp_node_name(*text);
  if (!name) {
    return dos::Status::with_reason(
        ENOENT, why + " has no nodename line: add node = \"NAME\" to the file", kDoing, file);
  }
  // is_one_name() is not needed here: uucp_node_name() returns a single word that is never empty.
  config.node = dos::lower_case(*name);
  config.node_source = config.uucp_config;
  return dos::Status();
}

dos::Status take_names(const std::string& file, const Keys& keys, NodeConfig& config) {
  if (auto alias = keys.find("alias"); alias != keys.end()) {
    // Lowered like the node's name, whereas `user` below keeps its letter case, which counts in a
    // Unix user name.
    config.alias = dos::lower_case(alias->second.text);
  }
  if (auto user = keys.find("user"); user != keys.end()) {
    if (!is_one_name(user->second.text)) {
      return refused(file, value_text("user", user->second) + ": not one user name");
    }
    config.user = user->second.text;
  }
  return dos::Status();
}

// The file's name is not used, but the parameter must stay: read_node_config() keeps the take_
// functions in one list, which needs them all to have the same type.
dos::Status take_archive_limits(const std::string&, const Keys& keys, NodeConfig& config) {
  if (auto days = keys.find("archive_after_days"); days != keys.end()) {
    // std::stoll() throws on text that is no number or is out of range. Neither can happen here,
    // since given_of() wrote these digits from a positive 64-bit integer.
    config.archive_after_days = std::stoll(days->second.text);
  }
  if (auto mib = keys.find("archive_after_mib"); mib != keys.end()) {
    config.archive_after_mib = std::stoll(mib->second.text);
  }
  return dos::Status();
}

// The first word of `text` from `at` on, `at` moved behind it.
std::string_view next_word(std::string_view text, std::size_t& at) {
  // Both searches give npos when nothing is found, and min() turns that into the text's end; at
  // the end the word is empty and `at` stays put. In "nodename  bbs" the first call returns
  // "nodename" and sets `at` to 8, the second returns "bbs" and sets it to 13.
  std::size_t begin = std::min(text.find_first_not_of(kBlanks, at), text.size());
  std::size_t end = std::min(text.find_first_of(kBlanks, begin), text.size());
  at = end;
  return text.substr(begin, end - begin);
}

}  // namespace

bool names_node_config(std::string_view path) {
  std::string lower = dos::lower_case(path);
  return lower.ends_with(".conf") || lower.ends_with(".toml");
}

dos::StatusOr<NodeConfig> read_node_config(const std::string& host_path) {
  dos::StatusOr<std::string> text = read_small_file(host_path);
  if (!text.ok()) return text.status();
  toml::table table;
  // The parser throws on a syntax error, which includes a key given twice. It is turned into a
  // status here, so that callers have one kind of failure to handle.
  try {
    table = toml::parse(*text, host_path);
  } catch (const toml::parse_error& error) {
    const toml::source_position& at = error.source().begin;
    return refused(host_path, line_text(at.line) + ", column " + std::to_string(at.column) + ": " +
                                  std::string(error.description()));
  }
  dos::StatusOr<Keys> keys = keys_of(host_path, table);
  if (!keys.ok()) return keys.status();
  NodeConfig config;
  config.file = host_path;
  // A new function must stand behind those whose fields it reads.
  for (auto take : {take_choices, take_paths, take_host_files, take_node_name, take_names,
                    take_archive_limits}) {
    dos::Status taken = take(host_path, *keys, config);
    if (!taken.ok()) return taken;
  }
  return config;
}

std::optional<std::string> uucp_node_name(std::string_view text) {
  std::optional<std::string> name;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    // Moved on before the line is looked at, so that the `continue` below cannot loop for ever.
    // After a last line without a newline it lies one past the end, which the loop's condition
    // allows for.
    at = end + 1;
    line = line.substr(0, line.find('#'));
    // In a file with CR LF line ends the value would otherwise keep the CR as its last character.
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t word = 0;
    std::string keyword = dos::lower_case(next_word(line, word));
    std::string_view value = next_word(line, word);
    // A keyword without a value is passed over, so it does not wipe out a name from an earlier
    // line.
    if (value.empty()) continue;
    if (keyword == "nodename" || keyword == "hostname" || keyword == "uuname") {
      // No break here: a later line replaces the name. Words behind the value are ignored.
      name = std::string(value);
    }
  }
  return name;
}

std::optional<std::string> overruled_layout_variable(const NodeConfig& config) {
  // data() passes no length along, so the constant has to end in a NUL.
  std::optional<std::string> setting = dos::getenv(kLayoutVariable.data());
  if (!setting || *setting == layout_name(config.layout)) return std::nullopt;
  return setting;
}

}  // namespace talmail
