// The field table: the thirteen fields of a list entry, the text gathered
// for the entry being assembled, and the longest text each field has had.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace tolvane::convert {

inline constexpr int fieldCount = 13;
inline constexpr std::size_t fieldSize = 4096;           // bytes per field buffer
inline constexpr std::size_t fieldLimit = fieldSize - 1;  // characters a field holds
inline constexpr int siteField = 0;                       // its keyword starts an entry

// The field names: keywords of the input, columns of the header row and
// rows of the report, in that fixed order.
inline constexpr std::array<std::string_view, fieldCount> titles = {
    "Site",  "Country", "GMT",    "Date", "Source",  "Alias", "Admin",
    "Organ", "Server",  "System", "URL",  "Comment", "Files"};

// Text of each field of the pending record, NUL-terminated; the buffers
// are obtained by main before any file is opened.
extern std::array<char*, fieldCount> fields;
// Length of the text in each field (kept so that nothing is measured twice).
extern std::array<std::size_t, fieldCount> fieldLengths;
// Greatest length of each field in the record rows written so far.
extern std::array<int, fieldCount> maxLengths;

// Whether a field's text may hold a double quote, which the writer must
// turn into an apostrophe.  The invariant: false only when the field holds
// no double quote.  Every append keeps it by or-ing in the flag of what it
// appends (the reader's lineMayHoldQuote for a line's text); an append
// never clears it, since the text appended before may hold one; emptying
// the field clears it.  The writer searches only the fields it marks, which
// spares a search of every field of every row.
extern std::array<bool, fieldCount> fieldMayHoldQuote;

// What fits of an append that would take the field past its limit, and a
// warning the first time in a record.
void AppendWhatFits(int field, const char* text, std::size_t n);

// Appends `n` characters at `text` to a field; what would go past the
// field's limit is dropped, and the first loss in a record is reported
// with the line number.  `mayHoldQuote` says whether the text may hold a
// double quote.
inline void AppendToField(int field, const char* text, std::size_t n, bool mayHoldQuote) {
    std::size_t length = fieldLengths[field];
    if (n > fieldLimit - length) {
        AppendWhatFits(field, text, n);
        return;
    }
    char* end = fields[field] + length;
    std::memcpy(end, text, n);
    end[n] = 0;
    fieldLengths[field] = length + n;
    fieldMayHoldQuote[field] |= mayHoldQuote;
}

// Empties every field for the next record.
void ClearFields();

// All fields empty and all statistics 0 (the buffers stay).
void ResetFields();

}  // namespace tolvane::convert
