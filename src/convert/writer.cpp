#include "convert/writer.h"

#include <cstring>
#include <string_view>

#include "convert/fields.h"
#include "run/failure.h"
#include "run/streams.h"

namespace tolvane::convert {

namespace {

constexpr std::string_view rowEnd = "*EOR*\r\n";
// Texts are copied in steps of this many bytes; the last step may take
// bytes from behind the text (a field buffer is a whole number of steps)
// and put them behind the row, where the next field or row overwrites them.
constexpr std::size_t copyStep = 32;
static_assert(fieldSize % copyStep == 0);
// The longest row, every field full and quoted with its comma, and the
// room a last step may overrun.
constexpr std::size_t maxRow = fieldCount * (fieldLimit + 3) + rowEnd.size() + copyStep;
static_assert(maxRow <= run::outFileBufferSize, "a row must fit the output buffer");

// `text` is a field buffer, so whole steps can be read from it.
char* PutField(char* p, const char* text, std::size_t n) {
    *p++ = '"';
    std::memcpy(p, text, copyStep);  // most texts are shorter than one step
    for (std::size_t done = copyStep; done < n; done += copyStep) std::memcpy(p + done, text + done, copyStep);
    p += n;
    *p++ = '"';
    *p++ = ',';
    return p;
}

char* PutTitle(char* p, std::string_view title) {
    *p++ = '"';
    std::memcpy(p, title.data(), title.size());
    p += title.size();
    *p++ = '"';
    *p++ = ',';
    return p;
}

// The row format has no escape, so a double quote in a text would end the
// field early: it is stored as an apostrophe instead.
void ReplaceQuotes(char* text, std::size_t n) {
    for (char* end = text + n; text < end; ++text) {
        text = static_cast<char*>(std::memchr(text, '"', static_cast<std::size_t>(end - text)));
        if (text == nullptr) break;
        *text = '\'';
    }
}

}  // namespace

void PutFields(int doTitles) {
    run::OutStream& out = run::outFile;
    if (out.capacity - out.used < maxRow) run::FlushOutput();
    char* p = out.data + out.used;
    for (int i = 0; i < fieldCount; ++i) {
        if (doTitles != 0) {
            p = PutTitle(p, titles[i]);
            continue;
        }
        std::size_t n = fieldLengths[i];
        if (fieldMayHoldQuote[i]) ReplaceQuotes(fields[i], n);
        if (maxLengths[i] < static_cast<int>(n)) maxLengths[i] = static_cast<int>(n);
        p = PutField(p, fields[i], n);
    }
    if (doTitles == 0) ClearFields();
    std::memcpy(p, rowEnd.data(), rowEnd.size());
    out.used = static_cast<std::size_t>(p + rowEnd.size() - out.data);
}

void PrintReport() {
    using run::standardOutput;
    PutLine(standardOutput);
    PutLine(standardOutput, "Maximum field lengths:");
    constexpr std::string_view padding = "            ";  // names are padded to 12: "\t%-12s: %d"
    for (int i = 0; i < fieldCount; ++i) {
        std::string_view pad(padding.data(), padding.size() - titles[i].size());
        PutLine(standardOutput, "\t", titles[i], pad, ": ", maxLengths[i]);
    }
}

}  // namespace tolvane::convert
