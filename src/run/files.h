// Opening and closing the input and the output file, and process exit.
#pragma once

namespace tolvane::run {

// Makes sure descriptors 0, 1 and 2 are open, on a stand-in that takes no
// read or write where they were not, so that no file the program opens
// takes a standard stream's number.  Exits with status 1 if that cannot be
// done, said on a standard stream that is open.
void SecureStandardDescriptors();

// Each of these reports a failure under the file's name as given on the
// command line and exits with status 1.
void OpenInput(const char* name);   // a directory counts as a failed open
// Opens or creates the output; an existing one is not emptied yet.
void OpenOutput(const char* name);
// With both files open, refuses (exit 1, both files untouched) when
// standard output or standard error is one of them, or the output is the
// input.
void RefuseSameFiles();
// Empties a regular output: called when the list starts.
void EmptyOutput();
void CloseInput();
void CloseOutput();

// Process exit: completes and closes the output file if it is still open
// and flushes standard output; a failure of either is reported and turns
// the status into 1.
[[noreturn]] void Exit(int status);

}  // namespace tolvane::run
