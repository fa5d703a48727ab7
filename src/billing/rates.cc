/*
 * Turns the TOML text of a rates file into checked Rates, and amounts back into text. The parsed
 * table goes through RatesReader, whose methods each return either nothing or the reason for
 * refusal, and the first reason ends the reading. Decimals are settled before any price, since
 * they fix how far a price is scaled, and the board's terms before the users', which start as
 * copies of them. Prices are scaled digit by digit as integers, with no floating point on the way
 * in or out.
 */
#include "billing/rates.h"

#include <toml++/toml.h>
#include <limits>
#include <string>
#include <utility>

#include "board/node_config.h"

namespace talmail::billing {
namespace {

constexpr std::string_view kDoing = "reading";

using Refusal = std::optional<std::string>;

std::string line_text(const toml::node& node) {
  return "line " + std::to_string(node.source().begin.line);
}

std::string line_text(const toml::key& key) {
  return "line " + std::to_string(key.source().begin.line);
}

// Whole units and up to `places` decimals of a decimal string, scaled by
// 10^places: "0.05" with 2 places is 5.  The reason when the text is no
// such number or its value does not fit in 64 bits.
Refusal scaled_decimal(std::string_view text, int places, int64_t& value) {
  // Without a point, find() gives npos and substr() takes the whole text. A second point ends up
  // in `fraction`, where the digit check refuses it.
  std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  auto digits = [](std::string_view part) {
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Tested before the digits, so that a negative price gets a reason of its own instead of being
  // called no number.
  if (text.starts_with('-')) return "is below 0";
  // Digits are wanted on both sides of a point: "5" passes, while "", ".5", "5." and "+5" do not.
  if (whole.empty() || !digits(whole) || !digits(fraction) ||
      (point != std::string_view::npos && fraction.empty())) {
    return "is no decimal number such as \"0.05\"";
  }
  // This must come before the padding below, whose unsigned `places - fraction.size()` would wrap
  // around for a longer fraction.
  if (fraction.size() > static_cast<std::size_t>(places)) {
    return "has " + std::to_string(fraction.size()) + " decimals, where at most " +
           std::to_string(places) + " can be kept exactly";
  }
  value = 0;
  // The fraction is padded with zeros to `places` digits, so that dropping the point does the
  // scaling: "1.5" with 2 places becomes "150".
  std::string scaled = std::string(whole) + std::string(fraction) +
                       std::string(static_cast<std::size_t>(places) - fraction.size(), '0');
  for (char c : scaled) {
    // Both steps are checked, because the multiplication may still fit where adding the digit does
    // not. On refusal `value` holds a partial figure.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
      return "is too large for 64 bits of minor units";
  }
  return std::nullopt;
}

// The reader of one file: its name, for every refusal.
class RatesReader {
 public:
  explicit RatesReader(std::string file) { rates_.file = std::move(file); }

  // Rates filled in part are not handed out: a refusal returns the status in their place.
  dos::StatusOr<Rates> read(const toml::table& top) {
    if (auto wrong = read_top(top)) return refused(*wrong);
    return rates_;
  }

  // Static, so that parse_rates() can report a syntax error in the same form without a reader.
  static dos::Status refused(const std::string& file, std::string reason) {
    return dos::Status::with_reason(EINVAL, std::move(reason), kDoing, file);
  }

 private:
  dos::Status refused(std::string reason) const { return refused(rates_.file, std::move(reason)); }

  static std::string unknown(const toml::key& key, std::string_view where, std::string_view keys) {
    return line_text(key) + ": unknown key " + std::string(where) + std::string(key.str()) +
           "; the keys are " + std::string(keys);
  }

  Refusal read_top(const toml::table& top) {
    // The currency first: the prices' decimals depend on it.
    if (const toml::node* decimals = top.get("decimals")) {
      // Read into 64 bits and checked against the limit before the cast to int, which could
      // otherwise cut a large number to a plausible one.
      int64_t value = 0;
      if (auto wrong = whole_number(*decimals, "decimals", value)) return wrong;
      if (value > kMostDecimals) {
        return line_text(*decimals) + ": decimals " + std::to_string(value) + ": at most " +
               std::to_string(kMostDecimals);
      }
      rates_.decimals = static_cast<int>(value);
    }
    for (auto&& [key, value] : top) {
      std::string_view name = key.str();
      Refusal wrong;
      if (name == "currency") {
        wrong = currency(value);
      } else if (name == "prices" || name == "quota") {
        wrong = terms_part(key, value, "", rates_.board);
      } else if (name != "decimals" && name != "users") {
        // "decimals" was read above and "users" is read after the loop, so both are passed over
        // here and not called unknown.
        wrong = unknown(key, "", "currency, decimals, prices, quota, users");
      }
      if (wrong) return wrong;
    }
    // An empty string can only mean a missing key, as currency() refuses an empty value.
    if (rates_.currency.empty()) return std::string("no currency key, which names the money");
    const toml::node* users = top.get("users");
    return users ? read_users(*users) : std::nullopt;
  }

  Refusal currency(const toml::node& value) {
    const toml::value<std::string>* text = value.as_string();
    if (!text || text->get().empty() || text->get().find_first_of(" \t\r\n") != std::string::npos) {
      return line_text(value) + ": currency: one word such as \"EUR\" is wanted";
    }
    rates_.currency = text->get();
    return std::nullopt;
  }

  // Read once the board's terms are: a user's table overrides the keys it
  // names, and only those.
  Refusal read_users(const toml::node& value) {
    const toml::table* table = value.as_table();
    if (!table) return line_text(value) + ": users: a table of users is wanted";
    for (auto&& [key, user] : *table)
      if (auto wrong = user_terms(key, user)) return wrong;
    return std::nullopt;
  }

  Refusal user_terms(const toml::key& name, const toml::node& value) {
    // The prefix ends in a point so that key names can be appended to it; messages about the table
    // itself cut that point off.
    std::string where = "users." + std::string(name.str()) + ".";
    const toml::table* table = value.as_table();
    if (!table) return line_text(value) + ": " + where.substr(0, where.size() - 1) + ": a table";
    // Starts from a full copy of the board's terms, so a user's table that sets only `minimum`
    // keeps the board's per_kb, rounding and quota. The copy is made once per user, and a board
    // key read after it would not reach the user.
    Terms& terms = rates_.users[std::string(name.str())] = rates_.board;
    for (auto&& [key, part] : *table) {
      if (key.str() != "prices" && key.str() != "quota")
        return unknown(key, where, "prices, quota");
      if (auto wrong = terms_part(key, part, where, terms)) return wrong;
    }
    return std::nullopt;
  }

  // [prices] or [quota], of the board or of a user (`where` "users.anna.").
  Refusal terms_part(const toml::key& part, const toml::node& value, const std::string& where,
                     Terms& terms) {
    std::string at = where + std::string(part.str()) + ".";
    const toml::table* table = value.as_table();
    if (!table) return line_text(value) + ": " + at.substr(0, at.size() - 1) + ": a table";
    for (auto&& [key, setting] : *table) {
      // Both callers let through only "prices" and "quota", so whatever is not "prices" is the
      // quota here.
      Refusal wrong = part.str() == "prices" ? price(key, setting, at, terms.prices)
                                             : quota(key, setting, at, terms.quota);
      if (wrong) return wrong;
    }
    return std::nullopt;
  }

  Refusal price(const toml::key& key, const toml::node& value, const std::string& at,
                Prices& prices) {
    std::string_view name = key.str();
    std::string full = at + std::string(name);
    int decimals = rates_.decimals;
    // Three places more than the currency give thousandths of a minor unit: with 2 decimals,
    // "0.05" per KB is kept as 5,000, whereas a per_message of "0.05" is kept as 5.
    if (name == "per_kb") return money(value, full, decimals + 3, prices.per_kb);
    if (name == "per_message") return money(value, full, decimals, prices.per_message);
    if (name == "minimum") return money(value, full, decimals, prices.minimum);
    if (name == "free_bytes") return whole_number(value, full, prices.free_bytes);
    if (name == "round") {
      return choice(value, full, {{"up", Rounding::kUp}, {"nearest", Rounding::kNearest}},
                    prices.rounding);
    }
    if (name == "round_each") {
      return choice(value, full, {{"mail", RoundEach::kMail}, {"period", RoundEach::kPeriod}},
                    prices.round_each);
    }
    return unknown(key, at, "per_kb, per_message, minimum, free_bytes, round, round_each");
  }

  Refusal quota(const toml::key& key, const toml::node& value, const std::string& at,
                Quota& quota) {
    std::string_view name = key.str();
    std::string full = at + std::string(name);
    int64_t number = 0;
    Refusal wrong;
    // The name is checked before the value, so an unknown key is reported as such whatever kind of
    // value it has.
    if (name == "bytes" || name == "messages" || name == "warn_percent") {
      wrong = whole_number(value, full, number);
    } else {
      return unknown(key, at, "bytes, messages, warn_percent");
    }
    if (wrong) return wrong;
    if (name == "bytes") quota.bytes = number;
    if (name == "messages") quota.messages = number;
    if (name == "warn_percent") {
      // At 0 the first byte or message would count as near. Above 100 the warning level would lie
      // beyond the limit, where a user is already over.
      if (number < 1 || number > 100) return line_text(value) + ": " + full + ": 1 to 100";
      quota.warn_percent = number;
    }
    return std::nullopt;
  }

  // A price: a decimal string, never a TOML number, whose binary fraction
  // would not be the price written.
  static Refusal money(const toml::node& value, const std::string& key, int places,
                       int64_t& minor) {
    const toml::value<std::string>* text = value.as_string();
    if (!text) {
      return line_text(value) + ": " + key + ": a price is written as a decimal string, \"" +
             (value.is_number() ? "0.05" : "1.00") + "\"";
    }
    if (auto wrong = scaled_decimal(text->get(), places, minor)) {
      return line_text(value) + ": " + key + " \"" + text->get() + "\" " + *wrong;
    }
    return std::nullopt;
  }

  // `number` is written only on success, so a refused value leaves the caller's default in place.
  static Refusal whole_number(const toml::node& value, const std::string& key, int64_t& number) {
    const toml::value<int64_t>* integer = value.as_integer();
    if (!integer) return line_text(value) + ": " + key + ": a whole number is wanted";
    if (integer->get() < 0) return line_text(value) + ": " + key + ": is below 0";
    number = integer->get();
    return std::nullopt;
  }

  template <typename Choice>
  static Refusal choice(const toml::node& value, const std::string& key,
                        std::initializer_list<std::pair<std::string_view, Choice>> choices,
                        Choice& chosen) {
    // Collects the permitted words while comparing, so a value that matches none, or is no string,
    // is answered with the full list, such as: write "up" or "nearest".
    std::string words;
    const toml::value<std::string>* text = value.as_string();
    for (const auto& [word, meaning] : choices) {
      if (text && text->get() == word) {
        chosen = meaning;
        return std::nullopt;
      }
      words += (words.empty() ? "\"" : " or \"") + std::string(word) + "\"";
    }
    return line_text(value) + ": " + key + ": write " + words;
  }

  Rates rates_;
};

// The reverse of scaled_decimal(): the digits of the magnitude with a point set `places` from the
// right, and the sign put back last.
std::string scaled_text(int64_t value, int places) {
  bool below = value < 0;
  // The magnitude of INT64_MIN is one above INT64_MAX.
  uint64_t magnitude = below ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  // Pads until one digit stands in front of the point: 5 with 2 places becomes "005" and then
  // "0.05".
  if (digits.size() <= static_cast<std::size_t>(places)) {
    digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
  }
  // With 0 places there is no fraction, and a point would be left hanging at the end.
  if (places > 0) digits.insert(digits.size() - static_cast<std::size_t>(places), ".");
  return (below ? "-" : "") + digits;
}

}  // namespace

dos::StatusOr<Rates> parse_rates(std::string_view text, const std::string& file) {
  toml::table table;
  try {
    // toml++ reports bad syntax by throwing here; the handler turns that into a refusal with line
    // and column, so the exception does not reach the caller.
    table = toml::parse(text, file);
  } catch (const toml::parse_error& error) {
    const toml::source_position& at = error.source().begin;
    return RatesReader::refused(file, "line " + std::to_string(at.line) + ", column " +
                                          std::to_string(at.column) + ": " +
                                          std::string(error.description()));
  }
  return RatesReader(file).read(table);
}

dos::StatusOr<Rates> read_rates(const std::string& host_path) {
  dos::StatusOr<std::string> text = read_small_file(host_path);
  // A file that cannot be read keeps the status of the read, apart from the refusals of its
  // content.
  if (!text.ok()) return text.status();
  return parse_rates(*text, host_path);
}

std::string money_text(int64_t minor, int decimals) {
  return scaled_text(minor, decimals);
}

std::string per_kb_text(int64_t per_kb, int decimals) {
  // At most three zeros are dropped, so the currency's own decimals stay: with 2 decimals, 10,000
  // is "0.10000" and becomes "0.10".
  std::string text = scaled_text(per_kb, decimals + 3);
  // The three extra decimals only where they say something.
  for (int k = 0; k < 3 && text.ends_with('0'); ++k)
    text.pop_back();
  // Reached by a currency without decimals: 5,000 is "5.000", then "5.", then "5".
  if (text.ends_with('.')) text.pop_back();
  return text;
}

}  // namespace talmail::billing
