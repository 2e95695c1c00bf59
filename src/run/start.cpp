/*
 * Draws lines through the reader's FillBuffer, so its position afterwards is just past the marker.
 */
#include "run/start.h"

#include <string_view>

#include "run/reader.h"

namespace tolvane::run {

bool FindStart() {
    const std::string_view marker = startMarker;
    while (!AtEndOfInput()) {
        int length = FillBuffer();
        // Length 0 comes only at the end of input, which ends the loop.
        if (length != 0 && std::string_view(line, static_cast<std::size_t>(length)) == marker) return true;
    }
    return false;
}

}  // namespace tolvane::run
