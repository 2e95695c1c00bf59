#include "convert/keyword.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/fields.h"

namespace tolvane::convert {

namespace {

// The characters that delimit the token.
bool IsDelimiter(char c) { return c == ' ' || c == ':'; }

// A keyword of up to 7 characters as one number: its bytes as they stand
// in memory, each with bit 5 cleared, zeros, and its length in the last
// byte.  Clearing bit 5 turns small letters into capitals; since every
// name is made of letters only, a byte equals a name's byte exactly when
// it is that letter in either case, so nothing but the ASCII letters is
// folded.  Keys are only compared with each other, so the byte order of
// the machine does not matter.
constexpr int maxKeyword = 7;
using Bytes = std::array<unsigned char, 8>;
// What std::bit_cast does, by the builtin it is made of: the C++ library
// of the WebAssembly toolchain has no std::bit_cast yet.
constexpr std::uint64_t Word(const Bytes& bytes) {
    return __builtin_bit_cast(std::uint64_t, bytes);
}

// For each length n, the bits of a line's first 8 bytes that make a
// keyword of n characters, and the last byte that holds n.
constexpr std::array<std::uint64_t, maxKeyword + 1> keywordBits = [] {
    std::array<std::uint64_t, maxKeyword + 1> masks{};
    for (int n = 0; n <= maxKeyword; ++n) {
        Bytes bytes{};
        for (int i = 0; i < n; ++i) bytes[i] = 0xDF;
        masks[n] = Word(bytes);
    }
    return masks;
}();
constexpr std::array<std::uint64_t, maxKeyword + 1> lengthBytes = [] {
    std::array<std::uint64_t, maxKeyword + 1> lengths{};
    for (int n = 0; n <= maxKeyword; ++n) {
        Bytes bytes{};
        bytes[7] = static_cast<unsigned char>(n);
        lengths[n] = Word(bytes);
    }
    return lengths;
}();

constexpr std::uint64_t KeyOf(std::uint64_t head, int n) {
    return (head & keywordBits[n]) | lengthBytes[n];
}

constexpr std::array<std::uint64_t, fieldCount> nameKeys = [] {
    std::array<std::uint64_t, fieldCount> keys{};
    for (int i = 0; i < fieldCount; ++i) {
        Bytes bytes{};
        for (std::size_t j = 0; j < titles[i].size(); ++j)
            bytes[j] = static_cast<unsigned char>(titles[i][j]);
        keys[i] = KeyOf(Word(bytes), static_cast<int>(titles[i].size()));
    }
    return keys;
}();

static_assert(
    [] {
        for (std::string_view name : titles) {
            if (name.size() > maxKeyword) return false;
            for (char c : name)
                if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
        }
        return true;
    }(),
    "the keyword compare needs names of at most 7 letters");

// The field a keyword text of `n` characters at the start of a line names:
// its key compared with each name's in turn.  The line has at least 8
// characters (its colon is in column 8).  A name is made of letters, so a
// keyword text with a space or colon in it, or longer than any name, names
// none.
int LookUp(const char* line, int n) {
    if (n > maxKeyword) return -1;
    std::uint64_t head;
    std::memcpy(&head, line, sizeof head);
    const std::uint64_t key = KeyOf(head, n);
    for (int i = 0; i < fieldCount; ++i)
        if (nameKeys[i] == key) return i;
    return -1;
}

// A line that starts with spaces or colons: its first token may lie
// anywhere.
Keyword CutAfterDelimiters(char* line, int length) {
    int start = 0;
    while (start < length && IsDelimiter(line[start])) ++start;
    if (start == length) return {0, -1};
    int end = start;
    while (end < length && !IsDelimiter(line[end])) ++end;
    if (end == length) return {end, -1};  // the token runs to the end: no cut, and no name
    const int field = LookUp(line, end);
    line[end] = 0;
    return {end, field};
}

}  // namespace

Keyword CutKeyword(char* line, int length) {
    if (IsDelimiter(line[0])) return CutAfterDelimiters(line, length);
    // The usual line, starting with its keyword: the colon in column 8 ends
    // the token at the latest.
    int end = 0;
    while (!IsDelimiter(line[end])) ++end;
    const int field = LookUp(line, end);
    line[end] = 0;
    return {end, field};
}

}  // namespace tolvane::convert
