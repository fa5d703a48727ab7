// The command line of talmailctl: subcommands in the way of git, with
// --help, --version and "help COMMAND".
#pragma once

namespace talmail::ctl {

int run(int argc, char** argv);

}  // namespace talmail::ctl
