// Opening and closing the input and the output file, and process exit.
#pragma once

namespace tolvane::run {

// Each of these reports a failure under the file's name as given on the
// command line and exits with status 1.
void OpenInput(const char* name);   // a directory counts as a failed open
void OpenOutput(const char* name);  // creates the file or empties it
void CloseInput();
void CloseOutput();

// True when `name` is an existing regular file that is the open input
// itself (the same device and inode, so links count).
bool IsInputFile(const char* name);

// Process exit: completes and closes the output file if it is still open
// and flushes standard output; a failure of either is reported and turns
// the status into 1.
[[noreturn]] void Exit(int status);

}  // namespace tolvane::run
