#include "spool/execute_file.h"

#include "common/line_scan.h"
#include "common/text.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace talmail {
namespace {

// Where the recipient starts in a "C rmail" line, wherever the command stands.
constexpr std::size_t kRecipientOffset = 8;
// Where the file name starts in an F line, wherever the "F " stands.
constexpr std::size_t kFragmentOffset = 2;
// The bang addresses kept for the trace: an execute file names its
// recipients in one C line, and one that repeats the line, as a neighbour
// site may send it, must not take memory line by line.
constexpr std::size_t kTracedBangAddresses = 8;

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

// The name is the first word of the line; one that begins with no name
// names nothing.
bool take_first_field(std::string_view line, std::string& datfile) {
  if (!line.starts_with("F ")) return false;
  std::string_view name = line.substr(kFragmentOffset);
  name = name.substr(0, name.find(' '));
  if (name.empty()) return false;
  datfile.assign(name);
  return true;
}

bool take_data_file(std::string_view line, DataFileNaming naming, std::string& datfile) {
  if (naming == DataFileNaming::kFirstField) return take_first_field(line, datfile);
  return contains(line, "F ") && take_fragment(line, datfile);
}

void set_recipient(std::string& touser, std::string_view text) {
  touser.assign(text);
  cut_to_room(touser, kRecipientRoom);
}

void take_domain_address(std::string_view line, std::string_view local_names, std::string& touser) {
  std::size_t at = line.find('@');
  if (contains(local_names, line.substr(at + 1))) line = line.substr(0, at);
  set_recipient(touser, from_offset(line, kRecipientOffset));
}

// A bang address host!user without further routing: local when the host is.
bool take_bang_address(std::string_view line, ExecuteFileReading& job,
                       std::string_view local_names) {
  std::size_t bang = line.find('!');
  if (bang == std::string_view::npos || bang < kRecipientOffset) return false;
  std::string_view user = line.substr(bang + 1);
  if (user.find_first_of("@!%<>()[]") != std::string_view::npos) return false;
  std::string_view host = line.substr(kRecipientOffset, bang - kRecipientOffset);
  if (job.bang_addresses.size() < kTracedBangAddresses) {
    job.bang_addresses.push_back(
        {std::string(line.substr(bang)), std::string(host), std::string(user)});
  }
  set_recipient(job.touser,
                contains(local_names, host) ? user : from_offset(line, kRecipientOffset));
  return true;
}

void take_recipient(std::string_view line, ExecuteFileReading& job, std::string_view local_names) {
  if (contains(line, "@")) {
    take_domain_address(line, local_names, job.touser);
  } else if (!take_bang_address(line, job, local_names)) {
    set_recipient(job.touser, from_offset(line, kRecipientOffset));
  }
}

constexpr std::string_view kRmail = "C rmail";

// The arguments of the rmail command as uux writes them: blank-separated
// words, where one that begins with "(" runs to its ")" and stands for what
// is between, blanks and all (uux puts an address in parentheses so that no
// shell takes it apart).
std::vector<std::string_view> rmail_arguments(std::string_view line) {
  std::vector<std::string_view> arguments;
  std::string_view rest = line.substr(line.find(kRmail) + kRmail.size());
  for (;;) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t end = rest.starts_with('(') ? rest.find(')') : rest.find(' ');
    if (rest.starts_with('(')) {
      std::string_view inside = rest.substr(1, end == std::string_view::npos ? end : end - 1);
      if (!inside.empty()) arguments.push_back(inside);
      if (end != std::string_view::npos) ++end;
    } else {
      arguments.push_back(rest.substr(0, end));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return arguments;
}

// Each argument is judged as the board's one recipient is: as though the C
// line named it alone.
void take_recipients(std::string_view line, ExecuteFileReading& job, std::string_view local_names) {
  job.recipients.clear();
  for (std::string_view address : rmail_arguments(line)) {
    std::string alone = std::string(kRmail) + " " + std::string(address);
    take_recipient(alone, job, local_names);
    job.recipients.push_back(job.touser);
  }
  job.touser = job.recipients.empty() ? std::string() : job.recipients.front();
}

}  // namespace

ExecuteFileReading read_execute_file(std::string_view filename, std::string_view local_names) {
  return read_execute_file(dos::File::open(filename, "r"), local_names, DataFileNaming::kFragment);
}

ExecuteFileReading read_execute_file(dos::File file, std::string_view local_names,
                                     DataFileNaming naming) {
  ExecuteFileReading job;
  if (!file.is_open()) {
    job.kind = ExecuteKind::kUnreadable;
    job.error = file.open_status();
    return job;
  }
  bool flag1 = false;
  bool flag2 = false;
  bool news = false;
  int64_t length = get_file_len(file);
  std::string_view line;
  bool stored_as_written = false;
  while (scan_line(file, length, line, stored_as_written)) {
    if (take_data_file(line, naming, job.datfile)) flag1 = true;
    if (contains(line, kRmail)) {
      if (naming == DataFileNaming::kFirstField) {
        take_recipients(line, job, local_names);
      } else {
        take_recipient(line, job, local_names);
        job.recipients = {job.touser};
      }
      flag2 = true;
    }
    if (contains(line, "C rnews")) news = true;
  }
  // Half an execute file read is none: it is one that could not be opened.
  if (file.read_error() != 0) {
    job.kind = ExecuteKind::kUnreadable;
    job.error = dos::Status(file.read_error(), "reading", "");
  } else if (flag1 && flag2) {
    job.kind = ExecuteKind::kMail;
  } else {
    job.kind = news ? ExecuteKind::kNews : ExecuteKind::kOther;
  }
  return job;
}

}  // namespace talmail
