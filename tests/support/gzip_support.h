// Archives of the mail log compressed as `gzip` compresses them, made in
// the test process.  Header-only, like the other fixtures.
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace testing_support {

// `text` as one gzip stream.
inline std::string gzipped(const std::string& text) {
  z_stream stream{};
  constexpr int kGzipWindowBits = 16 + MAX_WBITS;
  if (deflateInit2(&stream, 6, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int done = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (done != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

}  // namespace testing_support
