// Whether a job's record stands in the mail log already: a run before
// delivery counts a job again that an earlier run counted.  A guess: the
// log keeps no job names, and two mails of the same site, recipient, sender
// and length look alike.
#pragma once

#include <string>
#include <vector>

#include "ctl/queue_listing.h"
#include "report/log_source.h"

namespace talmail::ctl {

// Sets logged_before and last_logged of every row that the run logs, from
// one pass over the log at `log_host`; the log's lines are not kept, only
// the rows' keys.  Not read when the log cannot be read (a log not made yet
// holds nothing).
report::LogRead mark_logged_before(const std::string& log_host, std::vector<QueueRow>& rows);

// "logged 3 times, last on 05-Dec-1996 21:40: a run now counts it again".
std::string logged_before_text(const QueueRow& row);

}  // namespace talmail::ctl
