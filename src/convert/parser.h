// The list section: everything after the start marker line.
#pragma once

namespace tolvane::convert {

// Skips to the first line with a colon in column 8, converts the list from
// there to the end of the input, and prints the field-length report.
// Called with the start marker line in hand.
void ProcessList();

// Sorts every line into keyword and continuation lines, gathers entries
// and writes one row per entry.  Called with the first keyword line in hand.
void ProcessKeywords();

// Start-up state of the list section (for tests and the fuzz target).
void ResetParser();

}  // namespace tolvane::convert
