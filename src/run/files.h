// Opening and closing the input and the output file, and keeping either
// from being a file the program must not touch, the same on every system
// (system.h carries out the calls).  Every failure here is a failed open:
// reported under the file's name as given on the command line, exit with
// status 1.
#pragma once

namespace tolvane::run {

// Opens the input, without waiting for a FIFO's writer; a directory counts
// as a failed open.  Refuses (exit 1, as identity.h decides) standard
// output or standard error redirected onto it and one FIFO named as both
// files, then a regular input that another run writes (it is locked
// shared until exit), and only then waits for a FIFO's first writer.  The
// output's name is only looked at, never opened, here.
void OpenInput(const char* name, const char* outputName);
// Opens or creates the output; an existing one is not emptied yet.
// Refuses (exit 1, both files untouched) standard output or standard
// error redirected onto it (by its name before the open, by the opened
// file after it), the output being the input, and a regular
// output that another run reads or writes (it is locked until exit).
void OpenOutput(const char* name);
// Empties a regular output (output.h): called when the list starts.
void BeginOutput();
void CloseInput();

// Forgets the files of a run: their identities and names (for tests and
// the fuzz target, which run many conversions in one process).
void ResetFiles();

}  // namespace tolvane::run
