// The middle of a run, shared by main and the fuzz target.
#pragma once

namespace tolvane::run {

inline constexpr const char* startMarker = "BEGIN_FTP_LIST";

// Reads the input up to and including the start marker line; returns
// whether it came before the end of the input.
bool FindStart();

// FindStart, then the list behind the marker is converted.  Returns whether the marker was found; either way the input has been
// read to its end.
bool SearchAndConvert();

// Puts every module back in its start-up state, reading `inFd` and writing
// the rows to `outFd` and messages to `stdoutFd` (for the fuzz target,
// which converts many inputs in one process).  The field buffers must have
// been obtained.
void ResetState(int inFd, int outFd, int stdoutFd);

}  // namespace tolvane::run
