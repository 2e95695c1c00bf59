// The record writer and the field-length report.
#pragma once

namespace tolvane::convert {

// PutFields(titleRow) writes the header row, the field names;
// PutFields(recordRow) writes the pending record, whose double quotes
// become apostrophes and whose lengths raise `maxLengths`, and empties it.
inline constexpr int titleRow = 1;
inline constexpr int recordRow = 0;
void PutFields(int doTitles);

// Prints the longest text of every field on standard output.
void PrintReport();

}  // namespace tolvane::convert
