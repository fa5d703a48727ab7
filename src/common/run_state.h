// The state that the parts of one run share.
#pragma once

#include <string>

#include "platform/lock.h"
#include "platform/text_file.h"

namespace talmail {

inline int sdb = 0;              // enhanced logging, decided once at start-up
inline int doreorg = 0;          // set once a mail was found: the mail log gets rewritten
inline int onlybody = 0;         // mails are measured by their body only
inline dos::File counth;         // the mail log, open for appending during the walk
inline bool logbroken = false;   // a record could not be written: the run stops
inline std::string counth_path;  // its path, for messages
inline std::string errlogfile;   // empty until the start-up has found the admin directory
inline std::string alias;        // node name, a blank and the alias list
inline std::string errstr;       // where error-log messages with a value are composed
// Held for the whole run so that two runs never share a mail log; its file
// also remembers the log's host name while a rewrite has moved the log away.
inline dos::FileLock loglock;
// Held for the whole run so that two runs never scan one spool.
inline dos::FileLock spoollock;
// Something failed on the way to a normal end (a site, a list or a file that
// could not be read or written, a FERR record, a rewrite left out or failed).
inline bool failed_on_the_way = false;

}  // namespace talmail
