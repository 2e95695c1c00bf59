// The field table: the thirteen fields of a list entry, the text gathered
// for the entry being assembled, and the longest text each field has had.
#pragma once

#include <array>
#include <cstddef>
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

// Field index of a keyword: the first name equal to it when ASCII letters
// are compared without regard to case; -1 for none.
int LookUpKeyword(std::string_view keyword);

// Appends text to a field.  What would go past the field's limit is
// dropped, and the first loss in a record is reported with the line number.
void AppendToField(int field, const char* text, std::size_t n);

// Empties a field for the next record.
void ClearField(int field);

// All fields empty and all statistics 0 (the buffers stay).
void ResetFields();

}  // namespace tolvane::convert
