// The field table: the thirteen fields of a list entry, the text gathered
// for the entry being assembled, and the longest text each field has had.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__) && !defined(TOLVANE_PORTABLE)
#include <emmintrin.h>
#endif

#include "run/reader.h"

namespace tolvane::convert {

inline constexpr int fieldCount = 13;
inline constexpr std::size_t fieldSize = 4096;            // bytes per field buffer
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
// Obtains the zero-filled buffers that are still missing; false when one
// cannot be had (those obtained are kept).
bool ObtainFields();
// Length of the text in each field (kept so that nothing is measured twice).
extern std::array<std::size_t, fieldCount> fieldLengths;
// Greatest length of each field in the record rows written so far.
extern std::array<int, fieldCount> maxLengths;

// What fits of an append that would take the field past its limit, and a
// warning the first time in a record.
void AppendWhatFits(int field, const char* text, std::size_t n);

// The quote rule: the row format has no escape, so a double quote in a
// text would end its field early; every double quote becomes an apostrophe
// as the text enters its field, through the appends below, the only way
// in.  No field ever holds a double quote, and a field's length is that of
// the text as read.

// 0x80 in exactly the bytes of `x` that are zero, whatever the byte order:
// a word-wise search for one byte value among eight.
constexpr std::uint64_t ZeroBytes(std::uint64_t x) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((x & low7) + low7) | x | low7);
}
inline constexpr std::uint64_t eachByte = 0x0101010101010101u;  // times a byte: it in all eight

// Copies `n` characters, each double quote as an apostrophe, exactly.
inline void CopyText(char* to, const char* from, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i] == '"' ? '\'' : from[i];
}

// The same in steps of textStep bytes, as many as cover the `n`: it reads
// and writes up to textStep - 1 bytes past them, which `from` (the line
// with its room behind) and `to` must have.
#if defined(__SSE2__) && !defined(TOLVANE_PORTABLE)
inline constexpr std::size_t textStep = 16;
inline void CopyTextStep(char* to, const char* from) {
    const __m128i quotes = _mm_set1_epi8('"'), flip = _mm_set1_epi8('"' ^ '\'');
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    v = _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, quotes), flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
}
#else
// Eight bytes at a time in a 64-bit word, byte by byte in effect, so the
// machine's byte order does not matter.
inline constexpr std::size_t textStep = 8;
inline void CopyTextStep(char* to, const char* from) {
    std::uint64_t v;
    std::memcpy(&v, from, sizeof v);
    // 0x80 in exactly the bytes that are a double quote.
    const std::uint64_t quote = ZeroBytes(v ^ (eachByte * '"'));
    v ^= (quote >> 7) * static_cast<std::uint64_t>('"' ^ '\'');
    std::memcpy(to, &v, sizeof v);
}
#endif
inline void CopyTextInSteps(char* to, const char* from, std::size_t n) {
    for (std::size_t done = 0; done < n; done += textStep) CopyTextStep(to + done, from + done);
}
// A last step may read into the line's room.
static_assert(textStep <= static_cast<std::size_t>(run::bufferRoom),
              "a step may read into the line's room");

// Appends `n` characters of the line buffer at `text` to a field; what
// would go past the field's limit is dropped, and the first loss in a
// record is reported with the line number.
inline void AppendToField(int field, const char* text, std::size_t n) {
    std::size_t length = fieldLengths[field];
    if (n > fieldLimit - length) {
        AppendWhatFits(field, text, n);
        return;
    }
    char* end = fields[field] + length;
    // Whole steps where the field has room for them all, which it has
    // unless it is nearly full.
    if (length + n + textStep <= fieldSize)
        CopyTextInSteps(end, text, n);
    else
        CopyText(end, text, n);
    end[n] = 0;
    fieldLengths[field] = length + n;
}

// The space between a field's text and a continuation line's.
inline void AppendSpace(int field) {
    std::size_t length = fieldLengths[field];
    if (length == fieldLimit) {
        AppendWhatFits(field, " ", 1);
        return;
    }
    fields[field][length] = ' ';
    fields[field][length + 1] = 0;
    fieldLengths[field] = length + 1;
}

// Empties every field for the next record.
void ClearFields();

// All fields empty and all statistics 0 (the buffers stay).
void ResetFields();

}  // namespace tolvane::convert
