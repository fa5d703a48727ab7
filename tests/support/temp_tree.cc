/*
 * Keeps scratch directories for tests and points the process's drive variables and current
 * directory at them for a while. File operations take names relative to a tree's root and turn
 * them into host paths through path(). DriveScope changes the environment and the current
 * directory, which the whole process shares, so nested scopes must end in reverse order. A tree
 * that a scope stands in should outlive it, as in ScratchDriveTest, where the tree is declared
 * first. The text functions at the end bring log bytes into a comparable form.
 */
#include "support/temp_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "platform/drives.h"

namespace fs = std::filesystem;

namespace testing_support {

TempTree::TempTree() {
  std::string pattern = (fs::temp_directory_path() / "talmail-test-XXXXXX").string();
  // mkdtemp puts the real name in place of the X's within the buffer itself, so pattern names the
  // new directory afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern).string();
}

// This tree lies inside the parent's and removes its own root; declared after the parent, as in
// Board, it goes first.
TempTree::TempTree(const TempTree& parent, const std::string& relative)
    : root_(parent.path(relative)) {
  fs::create_directories(root_);
}

TempTree::~TempTree() {
  std::error_code ignored;
  // A test may have taken away rights on the root, without which its entries could not be listed
  // and removed.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

std::string TempTree::path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::write(const std::string& relative, std::string_view bytes) const {
  fs::path target = path(relative);
  fs::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The note is the log's inode number and a name: for the trace "lib/mailadm" with inode 4711 and
// the name "mailadm", lib/talmail.lck holds "4711 mailadm". The log must be written first, since
// stat needs the file.
void TempTree::leave_trace(const std::string& trace, std::string_view log,
                           const std::string& noted_name) const {
  write(trace, log);
  struct stat info {};
  if (::stat(path(trace).c_str(), &info) != 0) throw std::runtime_error("cannot stat " + trace);
  std::size_t cut = trace.rfind('/');
  std::string lock =
      cut == std::string::npos ? "talmail.lck" : trace.substr(0, cut) + "/talmail.lck";
  write_lock_file(lock, std::to_string(info.st_ino) + " " + noted_name);
}

void TempTree::write_lock_file(const std::string& relative, std::string_view note) const {
  write(relative, note);
  // Replaces the whole mode by 0640, whatever the umask gave.
  fs::permissions(path(relative),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

void TempTree::mkdir(const std::string& relative) const {
  fs::create_directories(path(relative));
}

// A missing file reads as an empty string; exists() tells the two apart.
std::string TempTree::read(const std::string& relative) const {
  std::ifstream in(path(relative), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TempTree::exists(const std::string& relative) const {
  // The link itself is looked at, so a dangling symbolic link exists too.
  return fs::exists(fs::symlink_status(path(relative)));
}

void TempTree::remove(const std::string& relative) const {
  fs::remove(path(relative));
}

std::vector<std::string> TempTree::list(const std::string& relative) const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path(relative))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> TempTree::snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    std::string relative = fs::relative(entry.path(), root_).string();
    files[relative] = entry.is_regular_file() ? read(relative) : "<dir>";
  }
  return files;
}

namespace {

std::optional<std::string> environment_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void set_environment_value(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

DriveScope::DriveScope(const std::optional<std::string>& root, const std::string& cwd,
                       const std::map<char, std::string>& more_drives) {
  old_cwd_ = fs::current_path().string();
  std::map<std::string, std::optional<std::string>> values = {{"TALMAIL_DRIVE_C", root}};
  for (const auto& [letter, drive_root] : more_drives)
    values[std::string("TALMAIL_DRIVE_") + letter] = drive_root;
  for (const auto& [name, value] : values) {
    // Saved before it is overwritten; nullopt records a variable that was unset, which the
    // destructor unsets again.
    old_values_.emplace_back(name, environment_value(name));
    set_environment_value(name, value);
  }
  fs::current_path(cwd);
  dos::reset_drives();
}

DriveScope::~DriveScope() {
  for (const auto& [name, value] : old_values_)
    set_environment_value(name, value);
  std::error_code ignored;
  fs::current_path(old_cwd_, ignored);
  dos::reset_drives();
}

std::string mask_dates(const std::string& text) {
  static const std::regex stamp(
      "[0-3][0-9]-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{4} "
      "[0-2][0-9]:[0-5][0-9]");
  return std::regex_replace(text, stamp, "DD-MMM-YYYY HH:MM");
}

// Each "\n" gains a "\r", even behind one already there: "a\r\n" becomes "a\r\r\n", so pass text
// with bare line feeds.
std::string crlf(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

}  // namespace testing_support
