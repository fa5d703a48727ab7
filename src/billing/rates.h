// A board's rates file: what a user's mail costs and how much of it a month
// may bring before the user is warned.  TOML, read with toml++:
//
//   currency = "EUR"          decimals = 2
//   [prices]  per_kb, per_message, minimum: decimal strings ("0.05");
//             free_bytes (an integer); round = "up" | "nearest";
//             round_each = "mail" | "period"
//   [quota]   bytes, messages (integers, either or both), warn_percent
//   [users.NAME.prices], [users.NAME.quota]: the keys a user pays otherwise
//
// Money is kept in whole minor units of the currency (cents of a euro) in
// 64 bits, never in floating point: a price is written as a decimal string
// so that "0.10" means exactly ten cents.  The price per KB may carry three
// decimals more than the currency, so that a tariff below a cent per KB can
// be written; it is kept in thousandths of a minor unit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace talmail::billing {

// 1 KB of the tariff: 1,024 bytes.
inline constexpr int64_t kKilobyte = 1024;
// The price per KB is kept in thousandths of a minor unit.
inline constexpr int64_t kPerKbScale = 1000;
inline constexpr int kMostDecimals = 6;

enum class Rounding { kUp, kNearest };
enum class RoundEach { kMail, kPeriod };

struct Prices {
  int64_t per_kb = 0;       // thousandths of a minor unit per 1,024 bytes
  int64_t per_message = 0;  // minor units
  int64_t minimum = 0;      // minor units, for a period that has mail
  int64_t free_bytes = 0;   // of each period, charged nothing
  Rounding rounding = Rounding::kUp;
  RoundEach round_each = RoundEach::kMail;
};

struct Quota {
  std::optional<int64_t> bytes;
  std::optional<int64_t> messages;
  int64_t warn_percent = 80;
  bool any() const { return bytes || messages; }
};

struct Terms {
  Prices prices;
  Quota quota;
};

struct Rates {
  std::string file;  // the host path it was read from
  std::string currency;
  int decimals = 2;
  Terms board;  // every user's, but for what a user's table overrides
  std::map<std::string, Terms, std::less<>> users;
  // A user's terms; names as the log writes them, in the same letter case.
  const Terms& terms_of(std::string_view user) const {
    auto found = users.find(user);
    return found == users.end() ? board : found->second;
  }
};

// Reads and checks the rates file `host_path`.  A failure's reason names the
// line, the key and why: a price that cannot be held exactly (more decimals
// than allowed, beyond 64 bits, negative), an unknown key, a value of the
// wrong kind.
dos::StatusOr<Rates> read_rates(const std::string& host_path);
// The same for the text of a file named `file`.
dos::StatusOr<Rates> parse_rates(std::string_view text, const std::string& file);

// "12.34" for 1234 minor units of a currency of 2 decimals; "-0.05" below 0.
std::string money_text(int64_t minor, int decimals);
// The price per KB as written: "0.0005" for 50 thousandths of a cent.
std::string per_kb_text(int64_t per_kb, int decimals);

}  // namespace talmail::billing
