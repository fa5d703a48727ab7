#include "run/run_phases.h"
#include "run/startup.h"

int main(int argc, char** argv) {
  if (talmail::answered_help_or_version(argc, argv)) return 0;
  talmail::Settings settings;
  if (int code = talmail::start_up(argc, argv, settings)) return code;
  return talmail::run_phases(settings);
}
