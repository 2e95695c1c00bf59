// The record writer and the field-length report.
#pragma once

namespace tolvane::convert {

// PutFields(titleRow) writes the header row, the field names;
// PutFields(recordRow) writes the pending record (its texts already hold
// apostrophes for double quotes: the quote rule is the field table's),
// raises `maxLengths` by its lengths, and empties it.
inline constexpr int titleRow = 1;
inline constexpr int recordRow = 0;
void PutFields(int doTitles);

// Prints the longest text of every field on standard output.
void PrintReport();

}  // namespace tolvane::convert
