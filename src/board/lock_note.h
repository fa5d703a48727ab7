// The notes in the lock file beside the mail log, one line each, that tell
// the next run what a stopped one was doing.  While the walk appends, the
// walk's mark: the log's identity and its length before the first record.
// While the log stands under the temporary name, the rewrite's note: that
// file's identity and the name to put it back under.  The run writes them
// and acts on them; the look-only tools read the rewrite's note to tell a
// stopped rewrite from a stray file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talmail {

// The first words of the walk's mark while a walk appends to the log of
// identity `identity`; its length before the walk follows them.
std::string walk_mark(std::string_view identity);

// The note for the file of identity `identity`, to go back under `log_name`.
std::string rewrite_note(std::string_view identity, std::string_view log_name);

// The log's host name that the lock note `note` gives for the plain file of
// identity `identity` under the temporary name; none when the note does not
// speak of that very file.
std::optional<std::string> noted_log_name(std::string_view note, std::string_view identity);

}  // namespace talmail
