/*
 * Builds failures and words their messages: the factories go through one constructor, which copies
 * the text handed in, and a reason stored by with_reason() wins over the error number's text.
 */
#include "platform/status.h"

#include <cerrno>
#include <utility>

#include "platform/console.h"

namespace dos {

Status::Status(int error, std::string_view doing, std::string_view path)
    : error_(error), doing_(doing), path_(path) {}

// errno is read before the constructor copies the strings, since their allocation may change it.
Status Status::from_errno(std::string_view doing, std::string_view path) {
  // A failed call that left no errno is still a failure.
  return Status(errno != 0 ? errno : EIO, doing, path);
}

Status Status::with_reason(int error, std::string reason, std::string_view doing,
                           std::string_view path) {
  Status status(error, doing, path);
  status.reason_ = std::move(reason);
  return status;
}

std::string Status::reason() const {
  if (!reason_.empty()) return reason_;
  return error_text(error_);
}

std::string Status::file_reason() const {
  if (!reason_.empty()) return reason_;
  return file_error_text(error_);
}

std::string Status::text() const {
  if (ok()) return "ok";
  std::string text = doing_;
  // An empty path takes its space along, giving "syncing: <reason>".
  if (!path_.empty()) text += " " + path_;
  return text + ": " + reason();
}

}  // namespace dos
