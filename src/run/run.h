// One run of TALMAIL, from the command line to the way back to the start
// directory.  It owns what the steps of the run share and hands each layer
// what it needs; only main ends the process, with the exit code it returns.
#pragma once

#include <optional>
#include <string>

#include "board/node_config.h"
#include "board/settings.h"
#include "board/setup.h"
#include "counted/job_database.h"
#include "diag/reporter.h"
#include "maillog/record.h"
#include "platform/lock.h"
#include "spool/layout_setting.h"

namespace talmail {

class Run {
 public:
  // `argv` must outlive the run.
  Run(int argc, char** argv) : argc_(argc), argv_(argv) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The whole run, once; the exit code with which main returns.
  int operator()();

 private:
  // The exit code when the run ends at its start; none when it goes on.
  std::optional<int> start_up();
  // The same from a node's configuration file, read into `setup`.
  std::optional<int> start_up_node(const BoardSetup& setup);
  // The exit code of the rest of the run, in the steps below.
  int run_phases();

  // The steps of run_phases(), in order, as doc/ARCHITECTURE.md names the
  // run's states: each gives the exit code where the run ends in it, none
  // where it goes on.
  struct Places;  // the log's and the spool's, and how the messages name them
  struct Start;   // the drive and directory to go back to
  std::optional<int> lock_log_and_spool(Places& places);
  std::optional<int> open_log(const Places& places);
  std::optional<int> enter_spool(const Places& places, Start& start);
  std::optional<int> walk_spool(const Places& places);
  std::optional<int> rewrite_log(const Places& places, const Start& start);
  int go_back(const Start& start);

  int argc_;
  char** argv_;
  Reporter reporter_;
  Settings settings_;
  // Read from a node's configuration file, whose host paths the messages
  // show; none for the board's files.
  std::optional<NodeConfig> node_;
  LayoutKind layout_ = LayoutKind::kBoard;  // how the spool is laid out
  std::string local_names_;                 // the node name, a blank and the alias list
  bool body_only_ = false;                  // a mail is measured by its body alone
  bool mail_found_ = false;                 // the mail log gets rewritten
  MailLog mail_log_;                        // open for appending during the walk
  // The jobs runs have counted, in a layout whose spool cannot tell them.
  std::optional<JobDatabase> counted_;
  // Held for the whole run so that two runs never share a mail log; its file
  // also remembers the log's host name while a rewrite has moved the log away.
  dos::FileLock log_lock_;
  // Held for the whole run so that two runs never scan one spool.
  dos::FileLock spool_lock_;
};

}  // namespace talmail
