#include <optional>

#include "ctl/app.h"
#include "platform/memory.h"
#include "report/log_parts.h"

int main(int argc, char** argv) {
  // How the heaps serve threads is the whole process's, so it is set here,
  // before anything is allocated, and no layer changes it under the others.
  if (std::optional<talmail::report::HeapTuning> heaps = talmail::report::heaps_for_counting())
    dos::tune_heaps_for_threads(heaps->step, heaps->largest, heaps->kept);
  return talmail::ctl::run(argc, argv);
}
