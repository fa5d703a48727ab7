/*
 * Hands the command line to run and returns its result.
 */
#include "ctl/app.h"

int main(int argc, char** argv) {
  return talmail::ctl::run(argc, argv);
}
