#include "convert/parser.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/fields.h"
#include "convert/keyword.h"
#include "convert/writer.h"
#include "run/files.h"
#include "run/output.h"
#include "run/reader.h"
#include "run/streams.h"

namespace tolvane::convert {

namespace {

using run::line;

// Column 8 holds the colon of a keyword line and the text starts in
// column 10 (indexes 7 and 9).
constexpr int colonColumn = 7;
constexpr int textColumn = 9;

// Site lines met so far; only whether it is 0 matters.
std::int64_t recordCount = 0;

bool PassesColonTest(const char* text, int length) {
    return length > colonColumn && text[colonColumn] == ':';
}

// The line's text, from column 10, goes on in a field.
void AppendText(int field, const char* text, int length) {
    if (length > textColumn)
        AppendToField(field, text + textColumn, static_cast<std::size_t>(length - textColumn));
}

// Kept out of the per-line loop, which it would only crowd: a list may
// have a warning on every line, but most have few.
[[gnu::noinline]] void WarnUnrecognized(std::string_view kw) {
    run::PutLine(run::standardOutput, "*** Unrecognized keyword at line ", run::lineNumber, ": '",
                 kw, "'");
}

// Sorts every line into keyword and continuation lines, gathers entries
// and writes one row per entry.  Called with the first keyword line in hand.
// Runs once per list; everything it calls for a line is compiled into it,
// so that the per-line path makes no call but to read the next line.
[[gnu::flatten]] void ProcessKeywords() {
    PutTitles();
    int value = -1;  // the current field, or -1 for none
    int length = static_cast<int>(std::strlen(line));
    // The line in hand, held here: the writes into it (the keyword's cut,
    // the mark that it is used) cannot change where it is.
    char* text = line;
    for (;;) {
        if (text[0] == 0) {
            length = run::FillBuffer();
            if (length == 0) break;
            text = line;
        }
        const Keyword keyword =
            PassesColonTest(text, length) ? CutKeyword(text, length) : Keyword{0, -1};
        if (keyword.length == 0) {
            // A continuation line: its text goes on in the current field,
            // one space after what the field holds.
            if (value >= 0 && fieldLengths[value] > 0) AppendSpace(value);
        } else {
            const int kwx = keyword.field;
            if (kwx < 0)
                WarnUnrecognized(std::string_view(text, static_cast<std::size_t>(keyword.length)));
            value = kwx;
            if (kwx == siteField) {
                if (recordCount != 0) PutFields();
                ++recordCount;
            }
        }
        // The line is used; its text (from column 10, still in the line)
        // goes into the current field, directly after a keyword.
        text[0] = 0;
        if (value >= 0) AppendText(value, text, length);
    }
    if (fieldLengths[siteField] > 0) PutFields();
}

}  // namespace

void ProcessList() {
    run::BeginList();
    while (!run::AtEndOfInput()) {
        int length = run::FillBuffer();
        if (length != 0 && PassesColonTest(line, length)) ProcessKeywords();
    }
    PrintReport();
}

bool StartConversion(int inFd, int outFd, int stdoutFd, std::size_t blockSize) {
    if (!ObtainFields()) return false;
    run::ResetFiles();
    run::ResetReader();
    run::inFile = inFd;
    run::SetBlockSize(blockSize);
    run::ResetStreams(outFd, stdoutFd);
    run::ResetOutput();
    ResetFields();
    recordCount = 0;
    return true;
}

}  // namespace tolvane::convert
