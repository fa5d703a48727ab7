// A source of src/spool may include what src/spool builds on.
#include "common/text.h"
#include "platform/text_file.h"
#include "spool/spool_scan.h"
