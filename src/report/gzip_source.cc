#include "report/gzip_source.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace talmail::report {
namespace {

constexpr std::string_view kGzipMagic = "\x1f\x8b";
// zlib reads the gzip wrapper, not its own, with these window bits.
constexpr int kGzipWindowBits = 16 + MAX_WBITS;
// The compressed file is read in blocks as large as a log's.
constexpr std::size_t kReadBlock = 128 * 1024;

// One gzip file, or several joined, as `gzip` writes and `cat` joins them.
class GzipSource : public dos::ByteSource {
 public:
  explicit GzipSource(dos::File compressed) : compressed_(std::move(compressed)) {
    compressed_.read_in_blocks_of(kReadBlock);
    ready_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK;
  }
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;
  ~GzipSource() override {
    if (ready_) inflateEnd(&stream_);
  }

  int64_t read(char* into, std::size_t count, int& error) override {
    auto failed = [&error](int why) {
      error = why;
      return int64_t{-1};
    };
    if (!ready_) return failed(ENOMEM);
    stream_.next_out = reinterpret_cast<Bytef*>(into);
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(count, kMostAtOnce));
    while (stream_.avail_out > 0 && !ended_) {
      std::string_view input = compressed_.stored_ahead();
      if (input.empty()) {
        if (compressed_.read_ahead()) continue;
        if (compressed_.read_error() != 0) return failed(compressed_.read_error());
        // The file ends inside a gzip stream: cut short.
        if (made(into) == 0) return failed(EBADMSG);
        break;
      }
      if (!inflate_some(input)) return failed(EBADMSG);
    }
    return made(into);
  }

 private:
  static constexpr std::size_t kMostAtOnce = 1 << 30;

  int64_t made(const char* into) const {
    return reinterpret_cast<const char*>(stream_.next_out) - into;
  }

  // Inflates what it can of `input`, the compressed bytes ahead; false
  // where they are no gzip data.
  bool inflate_some(std::string_view input) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), kMostAtOnce));
    uInt room = stream_.avail_out;
    int done = inflate(&stream_, Z_NO_FLUSH);
    std::size_t used = input.size() - stream_.avail_in;
    compressed_.consume(used);
    if (done == Z_STREAM_END) {
      // Another gzip stream may follow: the end is where the file has no more.
      bool more = !compressed_.stored_ahead().empty() || compressed_.read_ahead();
      if (!more) ended_ = compressed_.read_error() == 0;
      return !more || inflateReset(&stream_) == Z_OK;
    }
    bool moved = used > 0 || stream_.avail_out < room;
    return (done == Z_OK || done == Z_BUF_ERROR) && moved;
  }

  dos::File compressed_;
  z_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace

bool holds_gzip(dos::File& file) {
  std::string_view ahead = file.stored_ahead();
  while (ahead.size() < kGzipMagic.size() && file.read_ahead())
    ahead = file.stored_ahead();
  return ahead.starts_with(kGzipMagic);
}

dos::File inflated(dos::File compressed, dos::CtrlZ ctrl_z) {
  return dos::File::reading(std::make_unique<GzipSource>(std::move(compressed)), ctrl_z);
}

}  // namespace talmail::report
