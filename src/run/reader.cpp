#include "run/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "run/files.h"
#include "run/streams.h"

namespace tolvane::run {

std::array<char, bufferSize> buffer;
std::int64_t lineNumber = 0;
int inFile = -1;
const char* inName = "";
bool warnLongLines = false;

namespace {

constexpr char ctrlZ = 0x1A;

// Input is read in large blocks; lines are cut out of the block in hand.
std::array<char, defaultBlockSize> block;
std::size_t blockSize = defaultBlockSize;
std::size_t blockPos = 0;  // next byte to deliver
std::size_t blockEnd = 0;  // end of the bytes that count in the block
bool endOfInput = false;
bool ctrlZSeen = false;  // the block in hand ends at a Ctrl-Z: read nothing more
bool nulSeen = false;    // a NUL came in: lines are measured up to their first NUL

// The physical line the last piece belongs to.
bool pieceCut = false;     // that piece was cut at the limit; the line goes on
int piecesOfLine = 0;      // pieces read of it so far
bool lineInList = false;   // its first piece was read in the list section

bool Refill() {
    if (ctrlZSeen) return false;
    ssize_t got;
    do got = ::read(inFile, block.data(), blockSize);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        ReportError(inName, errno);
        Exit(1);
    }
    blockPos = 0;
    blockEnd = static_cast<std::size_t>(got);
    if (const void* z = std::memchr(block.data(), ctrlZ, blockEnd)) {
        blockEnd = static_cast<std::size_t>(static_cast<const char*>(z) - block.data());
        ctrlZSeen = true;
    }
    if (!nulSeen && std::memchr(block.data(), 0, blockEnd) != nullptr) nulSeen = true;
    return blockEnd > 0;
}

// Removes the CR bytes from the `n` bytes at `p`; returns how many it removed.
std::size_t DropCarriageReturns(char* p, std::size_t n) {
    char* cr = static_cast<char*>(std::memchr(p, '\r', n));
    if (cr == nullptr) return 0;
    char* out = cr;
    for (const char* in = cr + 1; in < p + n; ++in)
        if (*in != '\r') *out++ = *in;
    return static_cast<std::size_t>(p + n - out);
}

// Reads up to pieceLimit characters into `buffer`, stopping after an LF,
// and returns how many it took; 0 means nothing was left to read.
std::size_t ReadPiece() {
    std::size_t n = 0;
    while (n < pieceLimit) {
        if (blockPos == blockEnd && !Refill()) {
            endOfInput = true;
            break;
        }
        char* src = block.data() + blockPos;
        std::size_t take = std::min(blockEnd - blockPos, pieceLimit - n);
        const char* lf = static_cast<const char*>(std::memchr(src, '\n', take));
        std::size_t len = lf != nullptr ? static_cast<std::size_t>(lf - src) + 1 : take;
        char* dst = buffer.data() + n;
        std::memcpy(dst, src, len);
        blockPos += len;
        n += len - DropCarriageReturns(dst, len);
        if (lf != nullptr) break;
    }
    buffer[n] = 0;
    return n;
}

void WarnLongLine(std::int64_t line) {
    Put(standardOutput, "*** Line ");
    PutNumber(standardOutput, line);
    PutLine(standardOutput, " is longer than 254 characters: split into pieces");
}

// Keeps track of physical lines across pieces; a line that goes on past its
// first piece is reported once, when its second piece has been read.
void NotePiece(std::size_t n) {
    bool endsLine = buffer[n - 1] == '\n';
    if (pieceCut) {
        ++piecesOfLine;
        if (piecesOfLine == 2 && (n > 1 || !endsLine) && lineInList) WarnLongLine(lineNumber - 1);
    } else {
        piecesOfLine = 1;
        lineInList = warnLongLines;
    }
    pieceCut = n == pieceLimit && !endsLine;
}

}  // namespace

int FillBuffer() {
    std::size_t length = 0;
    while (!endOfInput && length == 0) {
        std::size_t n = ReadPiece();
        if (n == 0) continue;  // nothing read: the indicator is set now
        ++lineNumber;
        NotePiece(n);
        length = nulSeen ? ::strnlen(buffer.data(), n) : n;
        if (length > 0 && buffer[length - 1] == '\n') buffer[--length] = 0;
    }
    return static_cast<int>(length);
}

bool AtEndOfInput() { return endOfInput; }

bool PieceWasCut() { return pieceCut; }

void SetBlockSize(std::size_t size) { blockSize = std::clamp<std::size_t>(size, 1, block.size()); }

void ResetReader() {
    buffer[0] = 0;
    lineNumber = 0;
    inFile = -1;
    inName = "";
    warnLongLines = false;
    blockSize = defaultBlockSize;
    blockPos = blockEnd = 0;
    endOfInput = ctrlZSeen = nulSeen = false;
    pieceCut = false;
    piecesOfLine = 0;
    lineInList = false;
}

}  // namespace tolvane::run
