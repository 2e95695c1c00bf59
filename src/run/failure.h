// What a failure means, in one place.
//
// - A file that cannot be opened, read, written or closed: the standard
//   error report "name: reason" (the reason alone for an empty name) on
//   standard error, then exit with status 1.
// - A fatal condition of the run (usage, memory, no start marker, a refused
//   file): one line on standard output (the usage line, or a "***"
//   message), then exit with status 1.  A standard stream refused for
//   being one of the files is switched off, and the message goes to the
//   other stream (standard error when standard output is refused), or
//   nowhere when both are.
// - Every exit, fatal or not, first completes the output file: the rows
//   converted so far are written and the file is closed; a failure there is
//   reported like any failed write and makes the status 1.
// - Standard output failing is not fatal: the run goes on, the output file
//   is completed, and at exit "stdout: reason" is said on standard error
//   and the status is 1.  A reader that left (EPIPE) gets no such line,
//   but the status is still 1: not every message was delivered.
#pragma once

#include "run/streams.h"

namespace tolvane::run {

// The output's name as given on the command line, for its reports; set
// when it is opened.
extern const char* outName;

// The standard error report for a file.  Whatever standard output holds so
// far is written first, so that a terminal shows the two in order.
void ReportError(const char* name, int err);

// The report, then exit with status 1.
[[noreturn]] void FailOn(const char* name, int err);

// Process exit: completes the output file, then flushes standard output
// and says if it failed.
[[noreturn]] void Exit(int status);

// A fatal message line on standard output, then exit with status 1.
template <typename... Parts>
[[noreturn]] void Fatal(const Parts&... parts) {
    PutLine(standardOutput, parts...);
    Exit(1);
}

// Writes out what the output file's buffer holds (output.h); a failed
// write is reported under `outName` and exits with status 1, the output
// cut back to whole rows.
void FlushOutput();

// Completes the output file and closes it (output.h); a failure, one the
// file system reports only at close included, is reported like a failed
// write.
void CloseOutput();

}  // namespace tolvane::run
