// A source of src/spool must not reach the run above it.
#include "run/run_scan.h"
