#include "common/text.h"

#include <algorithm>
#include <limits>
#include <optional>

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

void show_high_byte(unsigned char byte, dos::Terminal terminal, std::string& shown) {
  static const std::optional<dos::Recoder> board_to_utf8 =
      dos::Recoder::open(dos::kBoardCharset, "UTF-8");
  if (terminal == dos::Terminal::kUtf8 && board_to_utf8) {
    shown += board_to_utf8->convert(std::string_view(reinterpret_cast<const char*>(&byte), 1));
    return;
  }
  constexpr std::string_view kHex = "0123456789ABCDEF";
  shown += "\\x";
  shown += kHex[byte >> 4];
  shown += kHex[byte & 0xF];
}

}  // namespace

std::string caret(std::string_view text, dos::Terminal terminal) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == 0x7F) {
      shown += "^?";
    } else if (byte < 0x20 && c != '\t') {
      shown += '^';
      shown += static_cast<char>(byte + 0x40);
    } else if (byte >= 0x80 && terminal != dos::Terminal::kNone) {
      show_high_byte(byte, terminal, shown);
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string caret(std::string_view text) {
  return caret(text, dos::terminal());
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
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string padded(std::string_view text, std::size_t room, bool right) {
  std::size_t width = utf8_width(text);
  std::string fill(room > width ? room - width : 0, ' ');
  return right ? fill + std::string(text) : std::string(text) + fill;
}

}  // namespace talmail
