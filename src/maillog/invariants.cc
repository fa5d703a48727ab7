/*
 * Names the broken invariant's number on stderr, then ends the process with abort().
 */
#include "maillog/invariants.h"

#include <cstdio>
#include <cstdlib>

namespace talmail {

void invariant_broken(int number) {
  std::fprintf(stderr, "TALMAIL: invariant %d broken (see src/maillog/invariants.h)\n", number);
  std::abort();
}

}  // namespace talmail
