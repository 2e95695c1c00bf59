#include "convert/parser.h"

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

bool PassesColonTest(int length) { return length > colonColumn && buffer[colonColumn] == ':'; }

bool IsDelimiter(char c) { return c == ' ' || c == ':'; }

// The keyword text of a line: from its first character to the end of its
// first token (a run of characters other than space and colon).  The line
// is cut there.  Returns the keyword's length, or 0 when the line holds
// only spaces and colons.
int CutKeyword(int length) {
    int start = 0;
    while (start < length && IsDelimiter(buffer[start])) ++start;
    if (start == length) return 0;
    int end = start;
    while (end < length && !IsDelimiter(buffer[end])) ++end;
    if (end < length) buffer[end] = 0;
    return end;
}

void AppendText(int field, int length) {
    if (length > textColumn)
        AppendToField(field, buffer.data() + textColumn, static_cast<std::size_t>(length - textColumn));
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

void ProcessKeywords() {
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
                if (fieldLengths[value] > 0) AppendToField(value, " ", 1);
                AppendText(value, length);
            }
            buffer[0] = 0;
            continue;
        }
        std::string_view kw(buffer.data(), static_cast<std::size_t>(kwLength));
        int kwx = LookUpKeyword(kw);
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
