// The line reader: DOS text from the input file, one line at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvane::run {

inline constexpr int bufferSize = 256;
// A read takes at most this many characters; a longer line comes in pieces.
inline constexpr int pieceLimit = bufferSize - 2;
inline constexpr std::size_t defaultBlockSize = 256 * 1024;

// The line in hand, NUL-terminated, without its line end; a first byte of 0
// means no line is in hand.
extern std::array<char, bufferSize> buffer;
// Lines read so far, blank lines and every piece of a long line included.
extern std::int64_t lineNumber;
extern int inFile;  // descriptor of the input, -1 when closed
extern const char* inName;
// Set when the list section begins: from then on a line longer than the
// piece limit is reported when its second piece is read.
extern bool warnLongLines;
// False only when the line in hand holds no double quote: the flag the
// parser hands to the field it appends to (see fieldMayHoldQuote).
extern bool lineMayHoldQuote;

// Reads the next non-blank line into `buffer` and returns its length (1 to
// 254), or 0 when the input holds no further non-blank line.  CR bytes are
// dropped and a Ctrl-Z ends the input.  A read failure is reported under
// the input's name and exits with status 1.
int FillBuffer();

// The end-of-input indicator: set by the read that finds nothing more.
bool AtEndOfInput();

// True when the last piece read was cut at the piece limit, so that the
// same line goes on in the next piece.
bool PieceWasCut();

// Size of the reads from the input (1 to defaultBlockSize); small sizes
// let tests reach every case at a block edge.
void SetBlockSize(std::size_t size);

// Start-up state: no input, nothing read, `lineNumber` 0.
void ResetReader();

}  // namespace tolvane::run
