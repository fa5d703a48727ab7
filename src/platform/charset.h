// Character-set conversion (iconv) for text that comes in the board's DOS
// code page and is shown to a person in UTF-8.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

class Recoder {
 public:
  // None when the system knows no conversion between the two.
  static std::optional<Recoder> open(const std::string& from, const std::string& to);

  // Bytes that are no character of the source set come out as U+FFFD when
  // the target is UTF-8, as "?" otherwise: nothing is dropped silently.
  std::string convert(std::string_view text) const;
  // Whether convert() gives `text` back as it stands.
  bool keeps(std::string_view text) const;

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  std::string convert_by_iconv(std::string_view text) const;

  std::unique_ptr<void, Closer> handle_;
  bool to_utf8_ = false;
  // Whether the conversion gives each ASCII byte as it stands, as every
  // DOS code page does: text of ASCII only, as nearly every name of a log
  // is, is then its own conversion, and iconv is not asked.
  bool keeps_ascii_ = false;
};

// The board's code page, in which its files hold letters from byte 128 up.
inline constexpr const char* kBoardCharset = "CP437";

}  // namespace dos
