// A source of src/report sees maillog, which it names, but not diag, which
// maillog builds on and report does not name.
#include "maillog/log_line.h"

// Not found: the test passes on this line's error alone.
#include "diag/reporter.h"
