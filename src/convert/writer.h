// The record writer and the field-length report.
#pragma once

namespace tolvane::convert {

// Writes the header row, the field names.
void PutTitles();

// Writes the pending record (its texts already hold apostrophes for double
// quotes: the quote rule is the field table's), raises `maxLengths` by its
// lengths, and empties it.
void PutFields();

// Prints the longest text of every field on standard output.
void PrintReport();

}  // namespace tolvane::convert
