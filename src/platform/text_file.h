// Text-mode streams as DOS programs know them: a newline is stored as CR LF,
// every CR is dropped on reading, a Ctrl-Z ends the input, and positions are
// byte offsets in the file as stored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dos {

enum class CtrlZ { kEndsInput, kOrdinary };

// Whether the file's name is looked up with letter case ignored, or is the
// host name exactly as written (a file written anew under a name it had).
enum class Name { kAnyCase, kExact };

class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Modes "r", "a", "a+" and "w"; check is_open() (errno tells why not).
  static File open(std::string_view path, std::string_view mode, CtrlZ ctrl_z = CtrlZ::kEndsInput,
                   Name name = Name::kAnyCase);

  // The same for a host path, taken as it stands: no drive map, no letter
  // case ignored.  For the companion tools, which also take host paths.
  static File open_host(const std::string& host_path, std::string_view mode,
                        CtrlZ ctrl_z = CtrlZ::kEndsInput);

  // Whether the file is empty or its last byte as stored ends a line; moves
  // the stream to the end, where an appending stream writes anyway.
  bool ends_with_line_end();

  // Cuts off a last line that has no line end (what a power cut leaves of
  // an append), but nothing in front of `keep`, putting the first `shown`
  // bytes cut into `cut`.  0 when there was nothing to cut, 1 when a line
  // was cut, -1 on failure.
  int cut_unended_line(int64_t keep, std::size_t shown, std::string& cut);

  // The identity of the open file, as file_identity() gives it for a path;
  // empty on failure.
  std::string identity() const;

  // Appends `text` at the end as one entry, after a line end when the file's
  // last line lacks one, and flushes it.  An entry that cannot be stored whole
  // is cut off again, so the file never holds part of one.  False then.
  bool append_entry(std::string_view text);

  bool is_open() const { return fd_ >= 0; }
  // The errno of a read that failed, 0 while every read went well: a read
  // that yields nothing is an end of file only when this is 0.
  int read_error() const { return read_error_; }

  // Reads one line into `line`, without its line end.  False when the read
  // yields nothing: the end of the file, a Ctrl-Z, or a read error (see
  // read_error()).  A line longer than kLongestLine arrives as its first
  // kLongestLine bytes, and line_was_cut() tells so: the rest is skipped by
  // the next read, or taken piece by piece with read_rest_of_line(), so that
  // no line, however long, is held whole.
  bool read_line(std::string& line);
  // The same line as a view that holds until the stream is used again.
  // `stored_as_written` tells whether the file holds the line exactly as
  // write() stores it, its text and then CR LF, so that it may be copied as
  // it stands.
  bool read_line(std::string_view& line, bool& stored_as_written);
  bool line_was_cut() const { return rest_of_line_; }
  // The next piece of the rest of a cut line, its CRs dropped; false once
  // the line has ended (its line end is taken too).
  bool read_rest_of_line(std::string_view& piece);
  void skip_rest_of_line();

  static constexpr std::size_t kLongestLine = 1024 * 1024;

  // The bytes read ahead from the position on, exactly as stored, for a
  // reader that searches them itself; read_ahead() adds more behind them
  // (false at the end of the file or on a read error), consume() moves the
  // position past some of them.  Line reads and these mix freely.
  std::string_view stored_ahead() const;
  bool read_ahead();
  void consume(std::size_t count);

  // Buffered; false once any write to the file has failed.
  bool write(std::string_view text);
  bool flush();
  // Flushes and makes the content durable.
  bool sync();
  // Starts storing what was written durably without waiting for it, so that
  // a later sync() has less left to wait for.  Its failures are sync()'s.
  void start_sync();
  // Writes `count` bytes of `source` as stored, from its offset `offset` on,
  // behind what this stream has written.  The source's position stays.
  bool copy_stored(File& source, int64_t offset, int64_t count);

  int64_t tell();
  bool seek(int64_t offset);
  // Moves to the end; returns the position there, -1 on failure.
  int64_t seek_end();
  // The length as stored, -1 on failure; the position stays.
  int64_t length();
  void rewind();
  // Cuts the file to `size` bytes (after a failed append).
  bool truncate(int64_t size);

  // Flushes and closes; false when anything written was not stored.
  bool close();

 private:
  // Takes `fd` over when it is a plain file; closes it otherwise.
  static File adopt(int fd, bool readable, bool writable, CtrlZ ctrl_z);
  bool fill();
  // Where the next line end or input-ending Ctrl-Z stands in what was read
  // ahead, searched from `from` bytes past the position on; null when none.
  const char* find_line_end(std::size_t from) const;
  // Takes `span` bytes from the position on as a line, CRs dropped.
  std::string_view take_text(std::size_t span, bool& crlf);
  // Positions are kept here, so that moving within what was read ahead, or
  // asking where the stream stands, costs no system call.
  void move_to(int64_t offset);
  void forget_position();

  // A descriptor that a stream moved from no longer holds.
  struct Descriptor {
    int value = -1;
    Descriptor() = default;
    Descriptor(int fd) : value(fd) {}
    Descriptor(Descriptor&& other) noexcept : value(std::exchange(other.value, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
      value = std::exchange(other.value, -1);
      return *this;
    }
    operator int() const { return value; }
  };

  Descriptor fd_;
  bool readable_ = false;
  bool writable_ = false;
  bool failed_ = false;
  bool at_ctrl_z_ = false;
  bool rest_of_line_ = false;  // the last line read was cut: its rest is unread
  int read_error_ = 0;
  bool position_known_ = true;
  CtrlZ ctrl_z_ = CtrlZ::kEndsInput;
  std::unique_ptr<char[]> in_;  // bytes read ahead from the file
  std::size_t in_cap_ = 0;
  std::size_t in_len_ = 0;
  std::size_t in_pos_ = 0;
  int64_t in_offset_ = 0;  // file offset of in_[0]
  int64_t fd_offset_ = 0;  // where the descriptor stands, -1 when unknown
  // The file's length as stored, known from the open and kept up to date by
  // what this stream writes (a run holds its files alone); -1 when unknown.
  int64_t size_ = -1;
  int last_byte_ = -1;  // the file's last byte as stored, -1 when unknown
  std::string out_;     // bytes waiting to be written, as stored
  std::string line_;    // a line read whose carriage returns were dropped
};

bool remove(std::string_view path);
// A target that exists under another spelling is replaced under its own
// name, unless `name` asks for the host name `to` exactly.
bool rename(std::string_view from, std::string_view to, Name name = Name::kAnyCase);
bool exists(std::string_view path);

enum class FileKind { kPlain, kOther, kMissing, kUnknown };
// What `path` names: a plain file, something else (a directory, a FIFO), or
// nothing; kUnknown, with errno set, when the system could not tell.
FileKind file_kind(std::string_view path);

// Makes the names in the directory `path` durable: a file created, renamed
// or removed in it survives a power cut only once its directory is synced.
bool sync_directory(std::string_view path);
// What tells one stored file from another (device and inode), whatever its
// name; empty when `path` names nothing, none (errno set) when the system
// could not tell.  A rename keeps it.
std::optional<std::string> file_identity(std::string_view path);

}  // namespace dos
