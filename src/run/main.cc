/*
 * Exits with the code that one Run over the command line returns.
 */
#include "run/run.h"

int main(int argc, char** argv) {
  talmail::Run run(argc, argv);
  return run();
}
