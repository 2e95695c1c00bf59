#include "convert/parser.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/fields.h"
#include "convert/writer.h"
#include "run/reader.h"
#include "run/streams.h"

namespace tolvane::convert {

namespace {

using run::buffer;

// Column 8 holds the colon of a keyword line and the text starts in
// column 10 (indexes 7 and 9).
constexpr int colonColumn = 7;
constexpr int textColumn = 9;

// Site lines met so far; only whether it is 0 matters.
std::int64_t recordCount = 0;

// One space between a field's text and a continuation, padded to a short
// text's block.
constexpr std::array<char, shortText> separator = {' '};

bool PassesColonTest(int length) { return length > colonColumn && buffer[colonColumn] == ':'; }

// The characters that delimit the keyword token.
constexpr std::array<bool, 256> delimiters = [] {
    std::array<bool, 256> table{};
    table[' '] = table[':'] = true;
    return table;
}();

bool IsDelimiter(char c) { return delimiters[static_cast<unsigned char>(c)]; }

// The first 8 characters of the line in hand, as they stand in memory.
std::uint64_t Head() {
    std::uint64_t head;
    std::memcpy(&head, buffer.data(), sizeof head);
    return head;
}

// Bytes of `x` that are 0 get their top bit set.  A byte above a 0 byte may
// be marked too, but the lowest mark is always right.
constexpr std::uint64_t ZeroBytes(std::uint64_t x) {
    return (x - 0x0101010101010101) & ~x & 0x8080808080808080;
}

// Length of a token that starts the line: the colon in column 8 ends it at
// the latest.
int LeadingTokenLength() {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t head = Head();
        std::uint64_t marks = ZeroBytes(head ^ 0x2020202020202020) | ZeroBytes(head ^ 0x3A3A3A3A3A3A3A3A);
        return std::countr_zero(marks) / 8;
    } else {
        int end = 0;
        while (!IsDelimiter(buffer[end])) ++end;
        return end;
    }
}

// The keyword text of a line: from its first character to the end of its
// first token (a run of characters other than space and colon).  The line
// is cut there.  Returns the keyword's length, or 0 when the line holds
// only spaces and colons.
int CutKeyword(int length) {
    int end = 0;
    if (!IsDelimiter(buffer[0])) {
        end = LeadingTokenLength();
    } else {
        int start = 0;
        while (start < length && IsDelimiter(buffer[start])) ++start;
        if (start == length) return 0;
        for (end = start; end < length && !IsDelimiter(buffer[end]);) ++end;
        if (end == length) return end;  // the token runs to the end: no cut
    }
    buffer[end] = 0;
    return end;
}

// Field index of the keyword text, which is `n` characters long.
int LookUpCutKeyword(int n) {
    // A keyword that starts the line ends by column 7; its key comes
    // straight from the line's first 8 bytes.
    if (n <= maxKeyword) return LookUpKey(KeyOfHead(Head(), n));
    return -1;
}

// The buffer has a short text's block behind column 10 whatever the line.
static_assert(textColumn + shortText <= run::bufferSize);

void AppendText(int field, int length) {
    if (length > textColumn)
        AppendToField(field, buffer.data() + textColumn, static_cast<std::size_t>(length - textColumn),
                      run::lineMayHoldQuote);
}

void WarnUnrecognized(std::string_view keyword) {
    using namespace run;
    Put(standardOutput, "*** Unrecognized keyword at line ");
    PutNumber(standardOutput, lineNumber);
    Put(standardOutput, ": '");
    Put(standardOutput, keyword);
    PutLine(standardOutput, "'");
}

}  // namespace

void ProcessList() {
    run::warnLongLines = true;
    while (!run::AtEndOfInput()) {
        int length = run::FillBuffer();
        if (length != 0 && PassesColonTest(length)) ProcessKeywords();
    }
    PrintReport();
}

// Runs once per line of the list: everything it calls is compiled into it.
[[gnu::flatten]] void ProcessKeywords() {
    PutFields(1);
    int value = -1;  // the current field, or -1 for none
    int length = static_cast<int>(std::strlen(buffer.data()));
    for (;;) {
        if (buffer[0] == 0) {
            length = run::FillBuffer();
            if (length == 0) break;
        }
        int kwLength = PassesColonTest(length) ? CutKeyword(length) : 0;
        if (kwLength == 0) {
            // A continuation line: its text goes on in the current field,
            // one space after what the field holds.
            if (value >= 0) {
                if (fieldLengths[value] > 0) AppendToField(value, separator.data(), 1, false);
                AppendText(value, length);
            }
            buffer[0] = 0;
            continue;
        }
        std::string_view kw(buffer.data(), static_cast<std::size_t>(kwLength));
        int kwx = LookUpCutKeyword(kwLength);
        if (kwx < 0) WarnUnrecognized(kw);
        value = kwx;
        buffer[0] = 0;
        if (kwx == siteField) {
            if (recordCount != 0) PutFields(0);
            ++recordCount;
        }
        if (value >= 0) AppendText(value, length);
    }
    if (fieldLengths[siteField] > 0) PutFields(0);
}

void ResetParser() { recordCount = 0; }

}  // namespace tolvane::convert
