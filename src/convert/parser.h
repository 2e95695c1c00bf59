// The list section: everything after the start marker line.
#pragma once

#include <cstddef>

namespace tolvane::convert {

// Skips to the first line with a colon in column 8, converts the list from
// there to the end of the input, and prints the field-length report.
// Called with the start marker line in hand.
void ProcessList();

// Sets every module up for one conversion of the input on `inFd` into
// `outFd`, messages on `stdoutFd`, read in blocks of `blockSize`: the one
// call that resets every piece of state a conversion uses (files, reader,
// streams, output, fields, the record count), for the tests and the fuzz
// target, which run many conversions in one process.  False when the
// field buffers cannot be had.
bool StartConversion(int inFd, int outFd, int stdoutFd, std::size_t blockSize);

}  // namespace tolvane::convert
