#include "convert/writer.h"

#include <cstring>
#include <string_view>

#include "convert/fields.h"
#include "run/streams.h"

namespace tolvane::convert {

namespace {

constexpr std::string_view rowEnd = "*EOR*\r\n";
// The longest row: every field full and quoted, with its comma.
constexpr std::size_t maxRow = fieldCount * (fieldLimit + 3) + rowEnd.size();
static_assert(maxRow <= 256 * 1024, "a row must fit the output buffer");

char* PutField(char* p, const char* text, std::size_t n) {
    *p++ = '"';
    std::memcpy(p, text, n);
    p += n;
    *p++ = '"';
    *p++ = ',';
    return p;
}

// The row format has no escape, so a double quote in a text would end the
// field early: it is stored as an apostrophe instead.
void ReplaceQuotes(char* text, std::size_t n) {
    char* end = text + n;
    while (char* q = static_cast<char*>(std::memchr(text, '"', static_cast<std::size_t>(end - text)))) {
        *q = '\'';
        text = q + 1;
    }
}

}  // namespace

void PutFields(int doTitles) {
    using run::outFile;
    char* p = run::Reserve(outFile, maxRow);
    for (int i = 0; i < fieldCount; ++i) {
        if (doTitles != 0) {
            p = PutField(p, titles[i].data(), titles[i].size());
            continue;
        }
        std::size_t n = fieldLengths[i];
        ReplaceQuotes(fields[i], n);
        if (maxLengths[i] < static_cast<int>(n)) maxLengths[i] = static_cast<int>(n);
        p = PutField(p, fields[i], n);
        ClearField(i);
    }
    std::memcpy(p, rowEnd.data(), rowEnd.size());
    run::Commit(outFile, p + rowEnd.size());
}

void PrintReport() {
    using namespace run;
    EndLine(standardOutput);
    PutLine(standardOutput, "Maximum field lengths:");
    for (int i = 0; i < fieldCount; ++i) {
        // "\t%-12s: %d"
        char name[] = "\t            : ";
        std::memcpy(name + 1, titles[i].data(), titles[i].size());
        Put(standardOutput, name);
        PutNumber(standardOutput, maxLengths[i]);
        EndLine(standardOutput);
    }
}

}  // namespace tolvane::convert
