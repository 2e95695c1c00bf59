#include "convert/fields.h"

#include <cstring>

#include "run/reader.h"
#include "run/streams.h"

namespace tolvane::convert {

std::array<char*, fieldCount> fields{};
std::array<std::size_t, fieldCount> fieldLengths{};
std::array<int, fieldCount> maxLengths{};

namespace {

// Whether a field has lost text in the record being assembled.
std::array<bool, fieldCount> truncated{};

constexpr char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

void WarnTruncated(int field) {
    using namespace run;
    Put(standardOutput, "*** Field '");
    Put(standardOutput, titles[field]);
    Put(standardOutput, "' truncated to 4095 characters at line ");
    PutNumber(standardOutput, lineNumber);
    EndLine(standardOutput);
}

}  // namespace

int LookUpKeyword(std::string_view keyword) {
    for (int i = 0; i < fieldCount; ++i)
        if (EqualFolded(keyword, titles[i])) return i;
    return -1;
}

void AppendToField(int field, const char* text, std::size_t n) {
    std::size_t& length = fieldLengths[field];
    std::size_t room = fieldLimit - length;
    if (n > room) {
        if (!truncated[field]) WarnTruncated(field);
        truncated[field] = true;
        n = room;
    }
    std::memcpy(fields[field] + length, text, n);
    length += n;
    fields[field][length] = 0;
}

void ClearField(int field) {
    fields[field][0] = 0;
    fieldLengths[field] = 0;
    truncated[field] = false;
}

void ResetFields() {
    for (int i = 0; i < fieldCount; ++i) {
        if (fields[i] != nullptr) ClearField(i);
        maxLengths[i] = 0;
    }
}

}  // namespace tolvane::convert
