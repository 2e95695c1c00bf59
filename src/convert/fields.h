// The field table: the thirteen fields of a list entry, the text gathered
// for the entry being assembled, and the longest text each field has had.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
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

// Field index of a keyword: the first name equal to it when ASCII letters
// are compared without regard to case; -1 for none.
int LookUpKeyword(std::string_view keyword);

// A keyword of up to 7 characters compared as one number: its bytes with
// bit 5 cleared, zeros, and its length in the last byte.  Clearing bit 5
// turns small letters into capitals; since every name is made of letters
// only, a byte of a keyword matches a byte of a name exactly when it is
// that letter in either case, so nothing but the ASCII letters is folded.
using KeywordKey = std::uint64_t;
inline constexpr int maxKeyword = 7;

// Which bits of the first 8 bytes of a line make a keyword of each length,
// with bit 5 of every byte cleared.
inline constexpr std::array<std::uint64_t, maxKeyword + 1> keywordBits = [] {
    constexpr bool little = std::endian::native == std::endian::little;
    std::array<std::uint64_t, maxKeyword + 1> masks{};
    for (int i = 1; i <= maxKeyword; ++i)
        masks[i] = (little ? ~std::uint64_t{0} >> (64 - 8 * i) : ~std::uint64_t{0} << (64 - 8 * i)) &
                   0xDFDFDFDFDFDFDFDF;
    return masks;
}();

// The key of a keyword made of the first `n` (1 to 7) of the 8 bytes
// `head`, loaded from memory as they stand.
inline KeywordKey KeyOfHead(std::uint64_t head, int n) {
    constexpr bool little = std::endian::native == std::endian::little;
    std::uint64_t lengthByte = little ? std::uint64_t(n) << 56 : std::uint64_t(n);
    return (head & keywordBits[n]) | lengthByte;
}

// Field index of a keyword key, -1 for none.
int LookUpKey(KeywordKey key);

// Whether a field's text may hold a double quote (when false, the writer
// need not look for one).
extern std::array<bool, fieldCount> fieldMayHoldQuote;

// The part of the text that fits, and a warning the first time in a record.
void AppendTruncated(int field, const char* text, std::size_t n);

// Appends text to a field.  What would go past the field's limit is
// dropped, and the first loss in a record is reported with the line number.
//
// A text of up to `shortText` characters is copied as one fixed block when
// the field has that much room: the caller guarantees that many readable
// bytes at `text`, and the bytes behind the text land behind its NUL.
inline constexpr std::size_t shortText = 32;

inline void AppendToField(int field, const char* text, std::size_t n, bool mayHoldQuote) {
    std::size_t length = fieldLengths[field];
    char* end = fields[field] + length;
    if (n <= shortText && length + shortText <= fieldLimit) {
        std::memcpy(end, text, shortText);
    } else if (n <= fieldLimit - length) {
        std::memcpy(end, text, n);
    } else {
        AppendTruncated(field, text, n);
        return;
    }
    fieldLengths[field] = length + n;
    end[n] = 0;
    fieldMayHoldQuote[field] |= mayHoldQuote;
}

// Empties every field for the next record.
void ClearFields();

// All fields empty and all statistics 0 (the buffers stay).
void ResetFields();

}  // namespace tolvane::convert
