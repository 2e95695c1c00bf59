/*
 * Consumes input until a line equals the start marker, so that ProcessList carries on right behind
 * it.
 */
#include "run/driver.h"

#include <string_view>

#include "convert/fields.h"
#include "convert/parser.h"
#include "run/reader.h"
#include "run/streams.h"

namespace tolvane::run {

bool FindStart() {
    const std::string_view marker = startMarker;
    while (!AtEndOfInput()) {
        int length = FillBuffer();
        // The whole length is compared: the 14-character marker with one more character behind it
        // does not match.
        if (length != 0 && std::string_view(buffer.data(), static_cast<std::size_t>(length)) == marker) return true;
    }
    return false;
}

// main makes these two calls itself, because it empties the output between them.
bool SearchAndConvert() {
    if (!FindStart()) return false;
    convert::ProcessList();
    return true;
}

void ResetState(int inFd, int outFd, int stdoutFd) {
    ResetReader();
    inFile = inFd;
    ResetStreams(outFd, stdoutFd);
    convert::ResetFields();
    convert::ResetParser();
}

}  // namespace tolvane::run
