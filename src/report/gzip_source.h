// Archives of the mail log compressed with gzip, read as the log is: a
// stream that inflates the file as it is read, a block at a time, so that
// memory stays that of a plain file's stream whatever the archive's size.
#pragma once

#include "platform/text_file.h"

namespace talmail::report {

// Whether `file`, at its start, begins as gzip data does; false also when
// its first bytes cannot be read (read_error() tells).  The stream stays at
// its start.
bool holds_gzip(dos::File& file);

// A stream of what `compressed`, from its start, inflates to; a read of it
// fails with EBADMSG where the data is no gzip or is damaged, and with the
// read error of `compressed` where that one fails.
dos::File inflated(dos::File compressed, dos::CtrlZ ctrl_z);

}  // namespace talmail::report
