/*
 * Converts text between two character sets through iconv, with one handle per Recoder. open()
 * finds out once whether ASCII passes unchanged; from then on convert() copies pure ASCII and
 * sends only other text through iconv. The handle carries conversion state, so convert_by_iconv()
 * resets it before each text, and one Recoder must not convert in two threads at once.
 */
#include "platform/charset.h"

#include <iconv.h>

#include <strings.h>
#include <cerrno>

namespace dos {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

iconv_t handle_of(void* handle) {
  return static_cast<iconv_t>(handle);
}

// The high bit of any byte survives the OR; empty text counts as ASCII.
bool all_ascii(std::string_view text) {
  unsigned char seen = 0;
  for (char c : text)
    seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

}  // namespace

void Recoder::Closer::operator()(void* handle) const {
  ::iconv_close(handle_of(handle));
}

std::optional<Recoder> Recoder::open(const std::string& from, const std::string& to) {
  iconv_t handle = ::iconv_open(to.c_str(), from.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  Recoder recoder;
  recoder.handle_.reset(handle);
  recoder.to_utf8_ =
      ::strcasecmp(to.c_str(), "UTF-8") == 0 || ::strcasecmp(to.c_str(), "UTF8") == 0;
  std::string ascii(128, '\0');
  for (std::size_t c = 0; c < ascii.size(); ++c)
    ascii[c] = static_cast<char>(c);
  // to_utf8_ must be set by now, as the probe may already need a replacement. One altered code
  // among the 128 leaves the flag false.
  recoder.keeps_ascii_ = recoder.convert_by_iconv(ascii) == ascii;
  return recoder;
}

std::string Recoder::convert(std::string_view text) const {
  if (keeps(text)) return std::string(text);
  return convert_by_iconv(text);
}

bool Recoder::keeps(std::string_view text) const {
  return keeps_ascii_ && all_ascii(text);
}

std::string Recoder::convert_by_iconv(std::string_view text) const {
  std::string out;
  out.reserve(text.size() * 2);
  iconv_t handle = handle_of(handle_.get());
  ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char buffer[4096];
  while (in_left > 0) {
    char* put = buffer;
    std::size_t room = sizeof buffer;
    std::size_t done = ::iconv(handle, &in, &in_left, &put, &room);
    out.append(buffer, static_cast<std::size_t>(put - buffer));
    // E2BIG only means a full buffer: `in` already stands behind what was converted, so the loop
    // goes on.
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // An invalid or cut-off sequence: one replacement for its first byte.
    out.append(to_utf8_ ? kReplacementUtf8 : std::string_view("?"));
    ++in;
    --in_left;
    ::iconv(handle, nullptr, nullptr, nullptr, nullptr);
  }
  // A target set with shift states may need closing bytes, which this last call writes.
  char* put = buffer;
  std::size_t room = sizeof buffer;
  ::iconv(handle, nullptr, nullptr, &put, &room);
  out.append(buffer, static_cast<std::size_t>(put - buffer));
  return out;
}

}  // namespace dos
