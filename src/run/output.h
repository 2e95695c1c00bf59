// The output file's life, in one place: it holds whole rows only.  It is
// emptied when the list starts, written out only at row ends (the writer
// asks the stream for room for a whole row and commits it), cut back to
// its last whole row after a failed write, a failure the file system
// reports only at close, or a signal that ends the run, and closed.
// Nothing else writes, truncates or closes its descriptor; opening,
// identifying and locking it are the file rules' (files.h).  Each call
// returns 0 or the reason it failed: what a failure means is failure.h's.
#pragma once

namespace tolvane::run {

// The output as files.h opened it, with an empty buffer; `regular` when
// it is a regular file, which alone can be cut back.
void AttachOutput(int fd, bool regular);

// Empties a regular output (the list starts), and from then on an ending
// from outside (INT, TERM and HUP, or Windows' Ctrl-C and console close)
// cuts it back to its last whole row before it ends the process as it
// would have (a signal the parent left ignored stays ignored).
int EmptyOutput();

// Writes out the buffer, which ends at a row's end.  A write cut short (a
// full disk, a file-size limit) leaves part of a row: a regular output is
// then cut back to the last whole row that reached it, and closed, so
// that the exit path neither writes to it again nor reports a failed close
// as a second failure.
int WriteOutRows();

// Writes out the rest and closes the output.  A failure that the file
// system reports only at close (network and FUSE file systems do, at every
// close) is found first on a duplicate of the descriptor, while the file
// can still be cut back to the last row end within what it holds.
// Nothing when the output is not open.
int CloseOutputFile();

// The output's state back to none (for tests and the fuzz target).
void ResetOutput();

}  // namespace tolvane::run
