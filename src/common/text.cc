/*
 * Text helpers for cutting, measuring, comparing and showing text, and for reading numbers from
 * it. Output for a terminal runs from shown_on_terminal, which splits it into lines, through
 * caret, which replaces control characters, to show_high_bytes, which decides about bytes from 128
 * up. The kind of terminal is handed down through these calls, and the caret overload without that
 * argument asks the console for it.
 */
#include "common/text.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "platform/charset.h"

#include "platform/ascii_case.h"

namespace talmail {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string_view from_offset(std::string_view text, std::size_t offset) {
  return offset < text.size() ? text.substr(offset) : std::string_view();
}

void cut_to_room(std::string& text, std::size_t room) {
  if (text.size() > room) text.resize(room);
}

namespace {

void show_hex(unsigned char byte, std::string& shown) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  shown += "\\x";
  shown += kHex[byte >> 4];
  shown += kHex[byte & 0xF];
}

void show_code_page_letter(unsigned char byte, std::string& shown) {
  // Opened on the first call and kept, since this runs for single bytes. Without a converter the
  // letter is shown as \xNN.
  static const std::optional<dos::Recoder> board_to_utf8 =
      dos::Recoder::open(dos::kBoardCharset, "UTF-8");
  if (!board_to_utf8) return show_hex(byte, shown);
  shown += board_to_utf8->convert(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

// The length of the UTF-8 sequence at the start of `text` when it is a
// printable character from U+00A0 on; 0 for a C1 control, a stray or
// overlong byte and a cut sequence.
std::size_t printable_utf8(std::string_view text) {
  // Reads text[0] unchecked, so `text` must not be empty.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // 0xC0 and 0xC1 could only begin overlong forms, so two-byte sequences start at 0xC2.
  std::size_t length = byte(0) >= 0xF0 ? 4 : byte(0) >= 0xE0 ? 3 : byte(0) >= 0xC2 ? 2 : 0;
  if (length == 0 || byte(0) > 0xF4 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // The mask keeps the payload bits of the first byte: for C3 A9 the length is 2, 0xC3 & 0x1F is
  // 3, and 3 << 6 | 0x29 gives U+00E9.
  uint32_t code = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    code = (code << 6) | (byte(i) & 0x3F);
  // Lowest code accepted for a length, indexed by it. Lengths 3 and 4 refuse overlong forms;
  // length 2 starts at 0xA0 instead of 0x80 to keep out the C1 controls.
  constexpr uint32_t kLeast[] = {0, 0, 0xA0, 0x800, 0x10000};
  bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code >= kLeast[length] && code <= 0x10FFFF && !surrogate ? length : 0;
}

// Shows the bytes from 128 up at the start of `text` on a terminal; how
// many it took.
std::size_t show_high_bytes(std::string_view text, dos::Terminal terminal, HighBytes high,
                            std::string& shown) {
  auto byte = static_cast<unsigned char>(text[0]);
  if (terminal == dos::Terminal::kUtf8 && high == HighBytes::kBoardCodePage) {
    show_code_page_letter(byte, shown);
    return 1;
  }
  // A terminal that is not UTF-8 gets length 0 here and so \xNN. At least one byte is taken on
  // every path, which keeps the loop in caret() moving.
  std::size_t letter = terminal == dos::Terminal::kUtf8 ? printable_utf8(text) : 0;
  if (letter == 0) {
    show_hex(byte, shown);
    return 1;
  }
  shown.append(text.substr(0, letter));
  return letter;
}

}  // namespace

std::string caret(std::string_view text, dos::Terminal terminal, HighBytes high) {
  // Most text shows as it stands: every name and sender the scan echoes.
  auto shown_as_it_is = [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte < 0x7F) || c == '\t';
  };
  if (std::all_of(text.begin(), text.end(), shown_as_it_is)) return std::string(text);
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    auto byte = static_cast<unsigned char>(c);
    // With kNone, high bytes fall through to the last branch and are copied unchanged, while
    // control characters are still put in caret notation.
    if (byte >= 0x80 && terminal != dos::Terminal::kNone) {
      i += show_high_bytes(text.substr(i), terminal, high, shown);
      continue;
    }
    if (byte == 0x7F) {
      shown += "^?";
    } else if (byte < 0x20 && c != '\t') {
      shown += '^';
      // Adding 0x40 gives the letter of the control key: ESC, 0x1B, becomes 0x5B, "[".
      shown += static_cast<char>(byte + 0x40);
    } else {
      shown += c;
    }
    ++i;
  }
  return shown;
}

std::string caret(std::string_view text, HighBytes high) {
  return caret(text, dos::terminal(), high);
}

std::string shown_on_terminal(std::string_view output, dos::Terminal terminal) {
  if (terminal == dos::Terminal::kNone) return std::string(output);
  std::string shown;
  shown.reserve(output.size());
  while (!output.empty()) {
    std::size_t newline = output.find('\n');
    std::string_view line = output.substr(0, newline);
    std::string_view end = newline == std::string_view::npos ? "" : "\n";
    // The CR of a CR LF is taken off before caret() sees the line, which would show it as ^M. A CR
    // elsewhere is shown that way.
    if (!end.empty() && line.ends_with('\r')) {
      line.remove_suffix(1);
      end = "\r\n";
    }
    shown += caret(line, terminal, HighBytes::kUtf8);
    shown += end;
    output.remove_prefix(std::min(output.size(), line.size() + end.size()));
  }
  return shown;
}

int64_t leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Past the limit without a division for each digit: every length of
    // the log is read this way.
    if (value > kMax / 10 || (value == kMax / 10 && digit > kMax % 10)) {
      return negative ? -kMax : kMax;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::size_t utf8_width(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one per character.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string padded(std::string_view text, std::size_t room, bool right) {
  std::size_t width = utf8_width(text);
  // Text wider than `room` is neither cut nor padded; the comparison keeps the unsigned difference
  // from wrapping.
  std::string fill(room > width ? room - width : 0, ' ');
  return right ? fill + std::string(text) : std::string(text) + fill;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`; row and
  // column 0 are pure removals and insertions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i)
    d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j)
    d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t replace = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, replace});
      // A swap of neighbours costs one step from two rows and columns back. For "reprot" and
      // "report" at i = j = 5, "ro" meets "or", so d[5][5] = d[3][3] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace talmail
