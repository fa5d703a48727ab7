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

#include "platform/file_ops.h"
#include "platform/file_stamp.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

namespace dos {

enum class CtrlZ { kEndsInput, kOrdinary };

// Bytes that a stream reads in the place of a file's own: what a decoder
// makes of a compressed file, from its start to its end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `count` bytes into `into`: how many, 0 at the end, -1 with the
  // error number in `error` when no more can be had.
  virtual int64_t read(char* into, std::size_t count, int& error) = 0;
};

// `text` as write() stores it: every line end a CR LF.
std::string stored_form(std::string_view text);

class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Modes "r", "a", "a+" and "w"; check is_open() (open_status() tells why
  // not).  A failed open gives a stream that holds its failure, rather than
  // a StatusOr: most streams are members that are opened, reopened and asked
  // is_open() long after they were made, and a reader handed a stream
  // reports the failure of its open as it reports a failed read.
  static File open(std::string_view path, std::string_view mode, CtrlZ ctrl_z = CtrlZ::kEndsInput,
                   Name name = Name::kAnyCase);

  // The same, but a file that the open makes is made as create_state_file()
  // makes one: with new_file_mode() and the group of its directory, for the
  // files a run keeps (the mail log, the error log).
  static File open_state(std::string_view path, std::string_view mode, Name name = Name::kAnyCase);

  // The same for a host path, taken as it stands: no drive map, no letter
  // case ignored.  For the companion tools, which also take host paths.
  static File open_host(const std::string& host_path, std::string_view mode,
                        CtrlZ ctrl_z = CtrlZ::kEndsInput);

  // Opens for reading the file `name` of a directory held open (see
  // exact_dir.h), the name exactly as given and no link followed; check
  // is_open() (ENOENT: no such file; a name with a "/" is none).
  static File open_in(const UniqueFd& directory, std::string_view name,
                      CtrlZ ctrl_z = CtrlZ::kEndsInput);

  // Another stream that reads the same open file, whatever its name has
  // become, from the start and with a position of its own; check is_open().
  // For readers that read parts of a file at once.
  File another_reader() const;

  // A stream only read from that reads what `source` gives, from its start
  // on.  It has no other reader, and its length is the largest there is
  // until the source has ended, and then the bytes it gave.
  static File reading(std::unique_ptr<ByteSource> source, CtrlZ ctrl_z);

  // Whether the file is empty or its last byte as stored ends a line; moves
  // the stream to the end, where an appending stream writes anyway.  None
  // when the last byte could not be read (read_error() tells why): a read
  // that failed says nothing about the line.  A stream that may only write
  // has nothing to go by and counts as ended.
  std::optional<bool> ends_with_line_end();

  // Cuts off a last line that has no line end (what a power cut leaves of
  // an append), but nothing in front of `keep`, putting the first `shown`
  // bytes cut into `cut`.  Whether a line was cut, or the read or the cut
  // that failed.
  StatusOr<bool> cut_unended_line(int64_t keep, std::size_t shown, std::string& cut);

  // Gives the open file the owner, group and permissions of `model` (see
  // entry_facts()): for a file made in the place of another, before anything
  // is written into it.  The failure where the system does not let this
  // process (see may_give_owner_of()).
  Status take_owner_and_mode_of(const EntryFacts& model);

  // The identity of the open file, as file_identity() gives it for a path;
  // empty on failure.
  std::string identity() const;
  // The stamp of the open file (see file_stamp.h); none when it is no plain
  // file or cannot be looked at.
  std::optional<FileStamp> stamp() const;

  // Appends `text` at the end as one entry, after a line end when the file's
  // last line lacks one, and flushes it.  An entry that cannot be stored whole
  // is cut off again, so the file never holds part of one.  The failure
  // then, or that of reading the last line's end (nothing is written).
  Status append_entry(std::string_view text);

  bool is_open() const { return fd_.valid() || source_ != nullptr; }
  // Why the open that gave this stream failed, made where it failed; ok for
  // a stream that opened (or was never opened).
  const Status& open_status() const { return open_status_; }
  // The errno of a read that failed, 0 while every read went well: a read
  // that yields nothing is an end of file only when this is 0.  After a
  // failed read the stream reads nothing more from the file.
  int read_error() const { return read_error_; }

  // Reads one line into `line`, without its line end.  False when the read
  // yields nothing: the end of the file, a Ctrl-Z, or a read error (see
  // read_error()); text cut short by a read error is no line.  A line longer than kLongestLine
  // arrives as its first kLongestLine bytes, and line_was_cut() tells so: the rest is skipped by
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
  // Reads ahead at least `bytes` at a time from now on (64 KiB without
  // this): for a large file read from end to end, which then takes fewer
  // and larger reads.
  void read_in_blocks_of(std::size_t bytes);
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
  // Writes bytes exactly as they are to be stored (no line ends made into
  // CR LF): for text read from a file as stored and kept as it stands.
  bool write_stored(std::string_view stored);
  // `count` bytes at `offset` exactly as stored, fewer where the file ends
  // before; the position stays.  The failure of the read otherwise.
  StatusOr<std::string> stored_at(int64_t offset, std::size_t count);

  int64_t tell();
  bool seek(int64_t offset);
  // Moves to the end; returns the position there, -1 on failure.
  int64_t seek_end();
  // The length as stored, -1 on failure; the position stays.
  int64_t length();
  void rewind();
  // Cuts the file to `size` bytes (after a failed append); writing goes on
  // there.
  bool truncate(int64_t size);

  // Flushes and closes; false when anything written was not stored.
  bool close();
  // Why a write, flush, sync() or close() returned false, made where the
  // system call failed: the first such failure, kept until the stream is
  // opened anew; ok while all went well.
  const Status& write_status() const { return write_status_; }

 private:
  static constexpr std::size_t kReadChunk = 64 * 1024;
  // Takes `fd` over when it is a plain file; closes it otherwise.
  static File adopt(int fd, bool readable, bool writable, CtrlZ ctrl_z, std::string_view path);
  static File failed(Status why);
  bool fill();
  // Keeps `why` unless a failure was kept before; false.
  bool fail_write(Status why);
  // Reads `count` bytes at `offset` whole; a failure (bytes missing below
  // the length included) is kept as the read error and left in errno.
  bool read_stored(char* into, std::size_t count, int64_t offset);
  bool descriptor_reads() const;
  // Where the next line end or input-ending Ctrl-Z stands in what was read
  // ahead, searched from `from` bytes past the position on; null when none.
  const char* find_line_end(std::size_t from) const;
  // Takes `span` bytes from the position on as a line, CRs dropped.
  std::string_view take_text(std::size_t span, bool& crlf);
  // Positions are kept here, so that moving within what was read ahead, or
  // asking where the stream stands, costs no system call.
  void move_to(int64_t offset);
  void forget_position();

  // The stream's state.  Reading and writing share one descriptor:
  //
  //   in_[0, in_len_)   bytes read ahead, as stored; in_[0] lies at the file
  //                     offset in_offset_, and in_len_ <= in_cap_.
  //   in_pos_           the stream's position within them: while
  //                     position_known_, the position is in_offset_ + in_pos_
  //                     (in_pos_ <= in_len_); a write forgets it (in_len_ and
  //                     in_pos_ then 0), and tell() asks the descriptor again.
  //   fd_offset_        where the descriptor itself stands (the end of what
  //                     was read ahead after a read), -1 when unknown.
  //   out_              bytes written but not yet stored, already in their
  //                     stored form (CR LF); flushed before any read, seek or
  //                     length, so that never both out_ and in_ hold bytes.
  //   size_, last_byte_ the file's length and last byte as stored, known from
  //                     the open and kept by what this stream writes (a run
  //                     holds its files alone); -1 when unknown.
  //   at_ctrl_z_        a Ctrl-Z ended the input: reads yield nothing until
  //                     the stream is moved.
  //   rest_of_line_     the last line read was cut at kLongestLine; its rest
  //                     lies from the position on, up to the next line end.
  //   read_error_       the errno of a failed read, kept until the stream is
  //                     closed; write_status_ the first failure of a write,
  //                     a flush, a sync or the close.
  UniqueFd fd_;
  Status open_status_;
  Status write_status_;
  std::unique_ptr<ByteSource> source_;  // read in the place of fd_
  bool readable_ = false;
  bool writable_ = false;
  bool at_ctrl_z_ = false;
  bool rest_of_line_ = false;
  int read_error_ = 0;
  bool position_known_ = true;
  CtrlZ ctrl_z_ = CtrlZ::kEndsInput;
  std::unique_ptr<char[]> in_;
  std::size_t in_cap_ = 0;
  std::size_t read_block_ = kReadChunk;  // the least that one read asks for
  std::size_t in_len_ = 0;
  std::size_t in_pos_ = 0;
  int64_t in_offset_ = 0;
  int64_t fd_offset_ = 0;
  int64_t size_ = -1;
  int last_byte_ = -1;
  std::string out_;
  std::string line_;  // the line last read, when its CRs had to be dropped
};

}  // namespace dos
