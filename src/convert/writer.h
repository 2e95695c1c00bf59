// The record writer and the field-length report.
#pragma once

namespace tolvane::convert {

// Writes one row to the output file: the field names when `doTitles` is
// non-zero, else the pending record, whose double quotes become apostrophes
// and whose lengths raise `maxLengths`; the record's fields are emptied.
void PutFields(int doTitles);

// Prints the longest text of every field on standard output.
void PrintReport();

}  // namespace tolvane::convert
