#include "convert/writer.h"

#include <cstring>
#include <string_view>

#include "convert/fields.h"
#include "run/failure.h"
#include "run/streams.h"

namespace tolvane::convert {

namespace {

constexpr std::string_view rowMark = "*EOR*";
// Texts are copied in steps of this many bytes; the last step may take
// bytes from behind the text (a field buffer is a whole number of steps)
// and put them behind the row, where the next field or row overwrites them.
constexpr std::size_t copyStep = 32;
static_assert(fieldSize % copyStep == 0);
// The longest row, every field full and quoted with its comma, and the
// room a last step may overrun.
constexpr std::size_t maxRow =
    fieldCount * (fieldLimit + 3) + rowMark.size() + run::lineEnd.size() + copyStep;
static_assert(maxRow <= run::outFileBufferSize, "a row must fit the output buffer");

// `text` is a field buffer, so whole steps can be read from it.
char* PutField(char* p, const char* text, std::size_t n) {
    *p++ = '"';
    std::memcpy(p, text, copyStep);  // most texts are shorter than one step
    for (std::size_t done = copyStep; done < n; done += copyStep)
        std::memcpy(p + done, text + done, copyStep);
    p += n;
    *p++ = '"';
    *p++ = ',';
    return p;
}

char* PutText(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

char* PutTitle(char* p, std::string_view title) {
    *p++ = '"';
    p = PutText(p, title);
    *p++ = '"';
    *p++ = ',';
    return p;
}

// Room for a whole row in the output buffer: the buffer is written out
// only between rows, so a write cut short is cut back to a row's end.
char* RowRoom() {
    char* p = run::Room(run::outFile, maxRow);
    if (p != nullptr) return p;
    run::FlushOutput();
    return run::Room(run::outFile, maxRow);
}

void EndRow(char* p) { run::Commit(run::outFile, PutText(PutText(p, rowMark), run::lineEnd)); }

}  // namespace

void PutTitles() {
    char* p = RowRoom();
    for (std::string_view title : titles) p = PutTitle(p, title);
    EndRow(p);
}

void PutFields() {
    char* p = RowRoom();
    for (int i = 0; i < fieldCount; ++i) {
        // The text holds no double quote: they became apostrophes as it
        // entered the field.
        std::size_t n = fieldLengths[i];
        if (maxLengths[i] < static_cast<int>(n)) maxLengths[i] = static_cast<int>(n);
        p = PutField(p, fields[i], n);
    }
    ClearFields();
    EndRow(p);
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
