// The lock file's note as each reader of it takes it: a note misread sends
// the next run to cut the log where no walk was, to restore a stray file,
// or to count jobs an earlier TALMAIL counted.
#include "board/lock_note.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr std::string_view kLog = "64768:1234";  // the log's identity
constexpr std::string_view kTemporary = "64768:99";

struct NoteCase {
  const char* what;
  std::string note;
  std::optional<int64_t> walk_length;      // of an interrupted walk of kLog
  std::optional<std::string> restored_as;  // the name for the file kTemporary
  bool counted_lines;
  std::optional<talmail::ArchiveNote> archive = std::nullopt;
};

const talmail::ArchiveNote kArchive{std::string(kLog), std::string(kTemporary),
                                    "mailadm-1996-01-02-1996-03-01.gz"};

const NoteCase kNotes[] = {
    {"none", "", std::nullopt, std::nullopt, false},
    {"the walk's mark", talmail::walk_note(kLog, 4711), 4711, std::nullopt, false},
    {"the walk's mark of another log", talmail::walk_note("64768:5", 4711), std::nullopt,
     std::nullopt, false},
    {"the walk's mark of an empty log", talmail::walk_note(kLog, 0), 0, std::nullopt, false},
    {"the rewrite's note", talmail::rewrite_note(kTemporary, "mailadm"), std::nullopt, "mailadm",
     false},
    {"the rewrite's note of another file", talmail::rewrite_note("64768:7", "mailadm"),
     std::nullopt, std::nullopt, false},
    {"the rewrite's note with counted jobs behind it",
     talmail::rewrite_note(kTemporary, "mailadm") + "\ncounted 29-120 hub X.hubN0002", std::nullopt,
     "mailadm", true},
    {"the walk's mark with jobs behind it", talmail::walk_note(kLog, 12) + "\njob X.hubN0003", 12,
     std::nullopt, true},
    {"a job's word inside the first line", "walk counted job", std::nullopt, std::nullopt, false},
    {"the archive's note", talmail::archive_note(kArchive), std::nullopt, std::nullopt, false,
     kArchive},
    {"an archive's note without its name", "archive 64768:1234 64768:99", std::nullopt,
     std::nullopt, false},
};

TEST(LockNote, EachNoteIsReadAsItWasWritten) {
  for (const NoteCase& c : kNotes) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(talmail::interrupted_walk_length(c.note, kLog), c.walk_length);
    EXPECT_EQ(talmail::noted_log_name(c.note, kTemporary), c.restored_as);
    EXPECT_EQ(talmail::holds_counted_job_lines(c.note), c.counted_lines);
    EXPECT_EQ(talmail::noted_archive(c.note), c.archive);
  }
}

// A file without identity is never the one a note names.
TEST(LockNote, NoFileWithoutIdentityIsRestored) {
  EXPECT_EQ(talmail::noted_log_name(" mailadm", ""), std::nullopt);
}

}  // namespace
