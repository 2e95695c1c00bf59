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

// The line buffer: a line that does not lie whole in the block read from
// the input (one across a block's edge, with stray CRs, a NUL or a piece
// of a long line) is put together here.  Behind its 256 bytes, room that a
// copy of the line's text in whole steps may read into (never written by
// the reader's copies of a line).
inline constexpr int bufferRoom = 16;
extern std::array<char, bufferSize + bufferRoom> buffer;
// The line in hand, NUL-terminated, without its line end: in `buffer`, or
// where it lies whole in the block, its line end replaced by the NUL; a
// first byte of 0 means no line is in hand.  Behind it there is as much
// room as behind `buffer`.  Its owner (whoever last called FillBuffer)
// may write into it.
extern char* line;
// Lines read so far, blank lines and every piece of a long line included.
extern std::int64_t lineNumber;
extern int inFile;  // descriptor of the input, -1 when closed
extern const char* inName;

// Reads the next non-blank line into `line` and returns its length (1 to
// 254), or 0 when the input holds no further non-blank line.  CR bytes are
// dropped and a Ctrl-Z ends the input.  A read failure is reported under
// the input's name and exits with status 1.
int FillBuffer();

// The end-of-input indicator: set by the read that finds nothing more.
bool AtEndOfInput();

// The start marker: the line after which the list begins.
inline constexpr const char* startMarker = "BEGIN_FTP_LIST";

// Reads the input up to and including the first line that is exactly the
// marker; returns whether one came before the end of the input.
bool FindStart();

// The list section begins: from the next line on, a line longer than the
// piece limit is reported when its second piece is read.
void BeginList();

// Size of the reads from the input (1 to defaultBlockSize); small sizes
// let tests reach every case at a block edge.
void SetBlockSize(std::size_t size);

// Start-up state: no input, nothing read, `lineNumber` 0.
void ResetReader();

}  // namespace tolvane::run
