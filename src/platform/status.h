// What a call into the system came to: ok, or the error number with what was
// being done and to which path.  Made once, where the system call fails, and
// handed upward as it is, so that no layer has to keep errno alive across
// the calls and destructors that lie between the failure and its message.
#pragma once

// The error numbers a Status carries are <cerrno>'s: callers tell kinds of
// failure apart by comparing error() with its constants.
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dos {

class [[nodiscard]] Status {
 public:
  // Ok.
  Status() = default;
  // A failure of `error` (an errno value, never 0) while `doing` ("renaming",
  // "syncing the directory", ...) to `path`, which may be empty.
  Status(int error, std::string_view doing, std::string_view path);
  // The failure that errno tells of just now: for the call that just failed.
  static Status from_errno(std::string_view doing, std::string_view path);
  // A failure of a library that tells its own reason (a database's
  // "database disk image is malformed"); `error` is the errno value nearest
  // to it, for the callers that tell kinds of failure apart.
  static Status with_reason(int error, std::string reason, std::string_view doing,
                            std::string_view path);

  bool ok() const { return error_ == 0; }
  // The errno value; 0 when ok.
  int error() const { return error_; }
  const std::string& doing() const { return doing_; }
  const std::string& path() const { return path_; }
  // The system's text for the error, as error_text() gives it: what the
  // messages print as the reason.
  std::string reason() const;
  // The same for a line that says why a file could not be used, as
  // file_error_text() words it: the streams' EINVAL (they take plain files
  // only) is "not a plain file".
  std::string file_reason() const;
  // "<doing> <path>: <reason>", or "ok".
  std::string text() const;

 private:
  int error_ = 0;
  std::string doing_;
  std::string path_;
  std::string reason_;  // when the failure's own text says more than errno's
};

// A value, or the failure that kept it from being had.
template <typename T>
class [[nodiscard]] StatusOr {
 public:
  StatusOr(T value) : value_(std::move(value)) {}
  // `status` must be a failure.
  StatusOr(Status status) : status_(std::move(status)) {}

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  // Only when ok().
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return &*value_; }
  T value_or(T fallback) const { return value_ ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace dos
