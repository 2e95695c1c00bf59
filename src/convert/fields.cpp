#include "convert/fields.h"

#include <algorithm>

#include "run/reader.h"
#include "run/streams.h"

namespace tolvane::convert {

std::array<char*, fieldCount> fields{};
std::array<std::size_t, fieldCount> fieldLengths{};
std::array<int, fieldCount> maxLengths{};
std::array<bool, fieldCount> fieldMayHoldQuote{};

namespace {

// Whether a field has lost text in the record being assembled.
std::array<bool, fieldCount> truncated{};

}  // namespace

void AppendWhatFits(int field, const char* text, std::size_t n) {
    if (!truncated[field])
        run::PutLine(run::standardOutput, "*** Field '", titles[field], "' truncated to 4095 characters at line ",
                     run::lineNumber);
    truncated[field] = true;
    fieldMayHoldQuote[field] = true;  // the part kept is not searched for quotes here
    std::size_t& length = fieldLengths[field];
    n = std::min(n, fieldLimit - length);
    std::memcpy(fields[field] + length, text, n);
    length += n;
    fields[field][length] = 0;
}

void ClearFields() {
    for (int i = 0; i < fieldCount; ++i) {
        fields[i][0] = 0;
        fieldLengths[i] = 0;
        fieldMayHoldQuote[i] = false;
        truncated[i] = false;
    }
}

void ResetFields() {
    if (fields[0] != nullptr) ClearFields();
    maxLengths.fill(0);
}

}  // namespace tolvane::convert
