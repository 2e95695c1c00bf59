/*
 * Holds the state behind the header's inline appends, which come here only when text overflows;
 * the buffers are obtained once and reused from record to record.
 */
#include "convert/fields.h"

#include <algorithm>
#include <cstdlib>

#include "run/reader.h"
#include "run/streams.h"

namespace tolvane::convert {

std::array<char*, fieldCount> fields{};
std::array<std::size_t, fieldCount> fieldLengths{};
std::array<int, fieldCount> maxLengths{};

namespace {

// Whether a field has lost text in the record being assembled.
std::array<bool, fieldCount> truncated{};

}  // namespace

void AppendWhatFits(int field, const char* text, std::size_t n) {
    if (!truncated[field])
        run::PutLine(run::standardOutput, "*** Field '", titles[field], "' truncated to ",
                     fieldLimit, " characters at line ", run::lineNumber);
    truncated[field] = true;
    std::size_t& length = fieldLengths[field];
    // Lengths never pass fieldLimit, so the subtraction cannot wrap: with 4090 held and 10 more
    // offered, 5 are copied and the NUL lands at index 4095, the buffer's last byte.
    n = std::min(n, fieldLimit - length);
    // The exact copy, since whole steps could write past the buffer here.
    CopyText(fields[field] + length, text, n);
    length += n;
    fields[field][length] = 0;
}

bool ObtainFields() {
    for (char*& field : fields) {
        if (field == nullptr) field = static_cast<char*>(std::calloc(1, fieldSize));
        if (field == nullptr) return false;
    }
    return true;
}

void ClearFields() {
    for (int i = 0; i < fieldCount; ++i) {
        fields[i][0] = 0;
        fieldLengths[i] = 0;
        truncated[i] = false;
    }
}

void ResetFields() {
    // Before ObtainFields there is no buffer for ClearFields to write to.
    if (fields[0] != nullptr) ClearFields();
    maxLengths.fill(0);
}

}  // namespace tolvane::convert
