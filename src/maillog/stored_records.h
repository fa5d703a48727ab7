// The front of a large mail log, in front of its old summary block, is kept
// by the rewrite as it stands: it is searched where the stream stores it,
// 64 bytes at a time, rather than line by line.
#pragma once

#include <cstddef>
#include <string_view>

#include "maillog/byte_masks.h"

namespace talmail {

// The length of the run of whole lines at the start of `stored` that the
// rewrite keeps exactly as stored in front of the old block: each holds
// "To:", does not begin with "A" (an Amount line does; the line reader
// tells the others from it), is no longer than the line reader holds, and
// is stored as the log stores a line it writes (its text, then CR LF, no
// other CR).  The line reader reads each of them as the same text.
std::size_t stored_record_lines(std::string_view stored);
// The same through the masks of `lanes`, which must be among
// bytes::lane_sets_here().
std::size_t stored_record_lines(std::string_view stored, bytes::LaneSet lanes);

}  // namespace talmail
