#include "run/driver.h"

#include <string_view>

#include "convert/fields.h"
#include "convert/parser.h"
#include "run/reader.h"
#include "run/streams.h"

namespace tolvane::run {

bool SearchAndConvert() {
    const std::string_view marker = startMarker;
    while (!AtEndOfInput()) {
        int length = FillBuffer();
        if (length != 0 && std::string_view(buffer.data(), static_cast<std::size_t>(length)) == marker) {
            // The list runs to the end of the input, so this is the last pass.
            convert::ProcessList();
            return true;
        }
    }
    return false;
}

void ResetState(int inFd, int outFd, int stdoutFd) {
    ResetReader();
    inFile = inFd;
    ResetStreams(outFd, stdoutFd);
    convert::ResetFields();
    convert::ResetParser();
}

}  // namespace tolvane::run
