// The start marker: the line after which the list begins.
#pragma once

namespace tolvane::run {

inline constexpr const char* startMarker = "BEGIN_FTP_LIST";

// Reads the input up to and including the first line that is exactly the
// marker; returns whether one came before the end of the input.
bool FindStart();

}  // namespace tolvane::run
