// The start of a run: enhanced logging, banner, command line, the board's
// setup, told as the run tells it, and its echo (Run::start_up).
#pragma once

#include "board/static_file.h"
#include "diag/reporter.h"

namespace talmail {

// With "--help", "-h" or "--version" as its one argument, prints the usage
// or the version and says so: a sysop's look at the program must neither
// clear the screen nor be taken for the name of a configuration file.
bool answered_help_or_version(int argc, char** argv);

// What the run makes of one look-up in the static file: the value found;
// none, since no line holds the key or the file lacks every setting
// (missing, no file, forbidden); or none that can be told, since the file
// could not be read to its end (or opened for another reason), and it may
// hold the key after all.  What went wrong goes to `reporter`.
enum class StaticValue { kFound, kMissing, kUnknown };
StaticValue static_value(const StaticLookup& lookup, Reporter& reporter);

}  // namespace talmail
