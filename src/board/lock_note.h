// The rewrite's note in the lock file beside the mail log: while the log
// stands under the temporary name, the note gives that file's identity and
// the name to put it back under.  The run writes it and puts the log back;
// the look-only tools read it to tell a stopped rewrite from a stray file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talmail {

// The note for the file of identity `identity`, to go back under `log_name`.
std::string rewrite_note(std::string_view identity, std::string_view log_name);

// The log's host name that the lock note `note` gives for the plain file of
// identity `identity` under the temporary name; none when the note does not
// speak of that very file.
std::optional<std::string> noted_log_name(std::string_view note, std::string_view identity);

}  // namespace talmail
