// Whether the mail log still waits for a rewrite, told from its end: a run
// that finds no mail asks it, so it must not cost a read of the whole log.
#pragma once

#include <string_view>

#include "platform/status.h"

namespace talmail {

// Whether the mail log at `path` (a DOS path) holds record lines that no
// summary block has counted yet, so that only a rewrite brings its totals up
// to date: its lines, judged as the rewrite reads them (log_line.h) and from
// the last one backwards, reach a record line before an Amount line, or the
// log's last line is an Amount or Total line without its line end (a block
// cut short).  Total lines and lines the rewrite drops (empty ones, those
// without "To:") are passed over, so a log in its rewritten shape ends the
// search at its Amount line; a log of records and no block ends it at its
// last record; an empty or missing log, or one of dropped lines alone,
// holds none.  Reads backwards from the end in pieces of 64 KiB, no further
// than the line that decides: the memory of one piece and of the longest
// line the line reader holds, whatever the log's length.  The failure when
// the log cannot be opened or read.
dos::StatusOr<bool> has_uncounted_records(std::string_view path);

}  // namespace talmail
