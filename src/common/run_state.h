// The state that the parts of one run share.  It lives in one RunState, so
// that nothing of it can be missed when it is put back; the parts use the
// names below it.
#pragma once

#include <string>
#include <vector>

#include "platform/lock.h"
#include "platform/text_file.h"

namespace talmail {

// An error-log message that arose before the log's path was known.
struct HeldMessage {
  std::string date;
  std::string line;
  bool trace = false;  // an enhanced-logging trace (see ErrlogEntry)
};

struct RunState {
  int sdb = 0;              // enhanced logging, decided once at start-up
  int doreorg = 0;          // set once a mail was found: the mail log gets rewritten
  int onlybody = 0;         // mails are measured by their body only
  dos::File counth;         // the mail log, open for appending during the walk
  bool logbroken = false;   // a record could not be written: the run stops
  std::string counth_path;  // its path, for messages
  std::string errlogfile;   // empty until the start-up has found the admin directory
  std::string alias;        // node name, a blank and the alias list
  std::string errstr;       // where error-log messages with a value are composed
  // Error-log messages waiting for errlogfile.
  std::vector<HeldMessage> held_messages;
  // Held for the whole run so that two runs never share a mail log; its file
  // also remembers the log's host name while a rewrite has moved the log away.
  dos::FileLock loglock;
  // Held for the whole run so that two runs never scan one spool.
  dos::FileLock spoollock;
  // Something failed on the way to a normal end (a site, a list or a file
  // that could not be read or written, a FERR record, a rewrite left out or
  // failed).
  bool failed_on_the_way = false;
};

inline RunState run_state;

inline constinit int& sdb = run_state.sdb;
inline constinit int& doreorg = run_state.doreorg;
inline constinit int& onlybody = run_state.onlybody;
inline constinit dos::File& counth = run_state.counth;
inline constinit bool& logbroken = run_state.logbroken;
inline constinit std::string& counth_path = run_state.counth_path;
inline constinit std::string& errlogfile = run_state.errlogfile;
inline constinit std::string& alias = run_state.alias;
inline constinit std::string& errstr = run_state.errstr;
inline constinit dos::FileLock& loglock = run_state.loglock;
inline constinit dos::FileLock& spoollock = run_state.spoollock;
inline constinit bool& failed_on_the_way = run_state.failed_on_the_way;

// Puts the run state back as a run starts with it, and reloads the drive
// table (forgetting every directory listing), so that one process can go
// through many runs: the tests and the fuzz targets do.
void reset_run_state();

}  // namespace talmail
