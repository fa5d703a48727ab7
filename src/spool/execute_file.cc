#include "spool/execute_file.h"

#include "common/line_scan.h"
#include "common/run_state.h"
#include "common/text.h"
#include "diag/errlog.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

// Where the recipient starts in a "C rmail" line, wherever the command stands.
constexpr std::size_t kRecipientOffset = 8;
// Where the file name starts in an F line, wherever the "F " stands.
constexpr std::size_t kFragmentOffset = 2;

// An F line names the data file; the fragment runs from its first decimal
// digit.  A line without a digit names nothing: every data file would match.
bool take_fragment(std::string_view line, std::string& datfile) {
  std::string_view dfile = from_offset(line, kFragmentOffset);
  std::size_t digit = dfile.find_first_of("0123456789");
  if (digit == std::string_view::npos) return false;
  datfile.assign(dfile.substr(digit));
  datfile += ".D";
  return true;
}

void set_recipient(std::string& touser, std::string_view text) {
  touser.assign(text);
  cut_to_room(touser, kRecipientRoom);
}

void take_domain_address(std::string_view line, std::string& touser) {
  std::size_t at = line.find('@');
  if (contains(alias, line.substr(at + 1))) line = line.substr(0, at);
  set_recipient(touser, from_offset(line, kRecipientOffset));
}

// A bang address host!user without further routing: local when the host is.
bool take_bang_address(std::string_view line, std::string& touser) {
  std::size_t bang = line.find('!');
  if (bang == std::string_view::npos || bang < kRecipientOffset) return false;
  std::string_view user = line.substr(bang + 1);
  if (user.find_first_of("@!%<>()[]") != std::string_view::npos) return false;
  if (sdb) dos::print("Adresse mit BANG gefunden <" + caret(line.substr(bang)) + ">.\n");
  std::string_view host = line.substr(kRecipientOffset, bang - kRecipientOffset);
  if (sdb) dos::print("Domain: " + caret(host) + ", User: " + caret(user) + "\n");
  set_recipient(touser, contains(alias, host) ? user : from_offset(line, kRecipientOffset));
  return true;
}

void take_recipient(std::string_view line, std::string& touser) {
  if (contains(line, "@")) {
    take_domain_address(line, touser);
  } else if (!take_bang_address(line, touser)) {
    set_recipient(touser, from_offset(line, kRecipientOffset));
  }
}

}  // namespace

ExecuteKind read_execute_file(std::string_view filename, std::string& touser,
                              std::string& datfile) {
  dos::File file = dos::File::open(filename, "r");
  if (!file.is_open()) return ExecuteKind::kUnreadable;
  bool flag1 = false;
  bool flag2 = false;
  bool news = false;
  int64_t length = get_file_len(file);
  std::string line;
  while (scan_line(file, length, line)) {
    if (contains(line, "F ") && take_fragment(line, datfile)) flag1 = true;
    if (contains(line, "C rmail")) {
      take_recipient(line, touser);
      flag2 = true;
    }
    if (contains(line, "C rnews")) news = true;
  }
  // Half an execute file read is none: it is one that could not be opened.
  if (file.read_error() != 0) return ExecuteKind::kUnreadable;
  if (flag1 && flag2) return ExecuteKind::kMail;
  return news ? ExecuteKind::kNews : ExecuteKind::kOther;
}

int mailtype(std::string_view filename, std::string& touser, std::string& datfile) {
  switch (read_execute_file(filename, touser, datfile)) {
    case ExecuteKind::kMail:
      return 1;
    case ExecuteKind::kNews:
    case ExecuteKind::kOther:
      return 0;
    case ExecuteKind::kUnreadable:
      break;
  }
  dos::print("Coud not open >" + caret(filename) + "<\n");
  touser = "FILEERROR!";
  write_errlog_value("MAILTYPE: Could not open file <", filename, "> for reading.");
  failed_on_the_way = true;
  return 0;
}

}  // namespace talmail
