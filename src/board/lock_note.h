// The note in the lock file beside the mail log, the one place that reads
// and writes it: a line that tells the next run what a stopped one was
// doing.  While the walk appends, the walk's mark: the log's identity and
// its length before the first record.  While the log stands under the
// temporary name, the rewrite's note: that file's identity and the name to
// put it back under.  While records move into an archive, the archive's
// note: the log's identity before the move, the archive's, and the
// archive's name.  Otherwise empty.  The run writes them and acts on
// them; the look-only tools read the rewrite's note to tell a stopped
// rewrite from a stray file.  The lock itself (platform/lock.h) only
// stores the bytes.
//
// An earlier TALMAIL kept a line behind the note for each job it counted in
// a Unix UUCP's spool ("job ...", "counted ..."), some 70 bytes each; the
// run refuses such a note rather than count those jobs again, so a lock
// file must be readable up to some fifteen thousand of them
// (dos::FileLock::kLongestNote).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talmail {

// The walk's mark while a walk appends to the log of identity `identity`,
// which was `length` bytes long before it.
std::string walk_note(std::string_view identity, int64_t length);

// The length before the walk that `note` tells was interrupted on the log
// of identity `identity`; none when it tells of no walk of that log.
std::optional<int64_t> interrupted_walk_length(std::string_view note, std::string_view identity);

// The note for the file of identity `identity`, to go back under `log_name`.
std::string rewrite_note(std::string_view identity, std::string_view log_name);

// The log's host name that the lock note `note` gives for the plain file of
// identity `identity` under the temporary name; none when the note does not
// speak of that very file.
std::optional<std::string> noted_log_name(std::string_view note, std::string_view identity);

// What an archive's note tells the next run, archive or check: the log of
// identity `log_identity` still holds every record as long as it stands
// under its name; the archive of identity `archive_identity`, under
// `archive_name` or under its temporary name, is a copy of some of them.
struct ArchiveNote {
  std::string log_identity;
  std::string archive_identity;
  std::string archive_name;
  bool operator==(const ArchiveNote&) const = default;
};
std::string archive_note(const ArchiveNote& archive);
// None when `note` is no archive's note.
std::optional<ArchiveNote> noted_archive(std::string_view note);

// Whether `note` holds the lines of counted jobs of an earlier TALMAIL.
bool holds_counted_job_lines(std::string_view note);

}  // namespace talmail
