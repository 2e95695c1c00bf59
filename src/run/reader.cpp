#include "run/reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>
#if defined(__SSE2__) && !defined(TOLVANE_PORTABLE)
#include <emmintrin.h>
#endif

#include "run/failure.h"
#include "run/streams.h"

namespace tolvane::run {

std::array<char, bufferSize + bufferRoom> buffer;
char* line = buffer.data();
std::int64_t lineNumber = 0;
int inFile = -1;
const char* inName = "";

namespace {

constexpr char ctrlZ = 0x1A;

// Input is read in large blocks; lines are cut out of the block in hand.
// The block has a line buffer's worth of room behind its end so that a line
// can be read and copied in whole steps.
std::array<char, defaultBlockSize + bufferSize> block;
std::size_t blockSize = defaultBlockSize;
std::size_t blockPos = 0;  // next byte to deliver
std::size_t blockEnd = 0;  // end of the bytes that count in the block
bool endOfInput = false;
bool ctrlZSeen = false;  // the block in hand ends at a Ctrl-Z: read nothing more
bool inList = false;     // the list section has begun: long lines are reported
bool nulSeen = false;    // a NUL came in: lines are measured up to their first NUL

// The physical line the last piece belongs to.
bool pieceCut = false;         // that piece was cut at the limit; the line goes on
bool pastSecondPiece = false;  // its second piece has been read (a flag: a count could wrap)
bool lineInList = false;       // its first piece was read in the list section

bool Refill() {
    if (ctrlZSeen) return false;
    ssize_t got;
    do got = ::read(inFile, block.data(), blockSize);
    while (got < 0 && errno == EINTR);
    if (got < 0) FailOn(inName, errno);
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

// A piece as read: the characters now in `buffer` (its LF not stored) and
// whether an LF ended it.  No characters and no LF: nothing was left.
struct Piece {
    std::size_t chars;
    bool endsLine;
};

#if defined(__SSE2__) && !defined(TOLVANE_PORTABLE)

// The common case, a whole line in the block with its LF and no CR but one
// just before the LF: read where it lies, its line end replaced by a NUL.
// One pass marks LFs and CRs, the first 64 bytes at once, then 16 bytes a
// step; it may read past the line into the room behind the block.  Returns false, having taken
// nothing, when the line is any other case.
constexpr std::size_t vectorStep = 16;
// The window (the limit and the LF) in whole steps fits the buffer and the
// room behind the block.
static_assert((pieceLimit + 1 + vectorStep - 1) / vectorStep * vectorStep <= bufferSize);
// The LFs and CRs of 16 bytes, one bit each.
struct Marks {
    unsigned lf, cr;
};
Marks MarksOf(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))))};
}

// The line ends with an LF at `end`; `ahead` has bit j + 1 set for a CR at
// byte j of the span that holds the LF at bit `at`, and `stray` is set
// for a CR seen before that span.
bool TakeLine(char* src, std::size_t window, std::size_t end, unsigned at, std::uint64_t ahead,
              bool stray, std::size_t& length) {
    const std::uint64_t before = (std::uint64_t{1} << at) - 1;
    if (end >= window || stray || (ahead & before) != 0) return false;
    const std::size_t chars = end - ((ahead >> at) & 1);  // less the CR right before the LF
    if (chars >= pieceLimit) return false;                // the LF comes as a piece of its own
    src[chars] = 0;
    line = src;
    blockPos += end + 1;
    length = chars;
    return true;
}

bool ReadWholeLine(std::size_t& length) {
    char* src = block.data() + blockPos;
    // 254 characters and the LF, or 253, a CR and the LF: never past the limit.
    std::size_t window = std::min<std::size_t>(blockEnd - blockPos, pieceLimit + 1);
    // The first 64 bytes at once: most lines end in them, and then the
    // search takes no branch that depends on the line's length.
    std::uint64_t lf = 0, cr = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const Marks m = MarksOf(src + 16 * k);
        lf |= std::uint64_t{m.lf} << (16 * k);
        cr |= std::uint64_t{m.cr} << (16 * k);
    }
    if (lf != 0) {
        const auto at = static_cast<unsigned>(std::countr_zero(lf));
        return TakeLine(src, window, at, at, cr << 1, false, length);
    }
    // Past them, 16 bytes a step; every CR of the first 64 is stray but a
    // last one, which may stand before an LF at 64.
    bool stray = (cr & ~(std::uint64_t{1} << 63)) != 0;
    unsigned lastCr = static_cast<unsigned>(cr >> 63);
    for (std::size_t off = 64; off < window; off += vectorStep) {
        const Marks m = MarksOf(src + off);
        // Bit j + 1 of `ahead` stands for a CR at byte j of the step, bit 0
        // for one at the last byte of the step before.
        const unsigned ahead = m.cr << 1 | lastCr;
        if (m.lf == 0) {
            stray |= (ahead & 0xFFFF) != 0;
            lastCr = ahead >> 16;
            continue;
        }
        const auto at = static_cast<unsigned>(std::countr_zero(m.lf));
        return TakeLine(src, window, off + at, at, ahead, stray, length);
    }
    return false;
}

#else

// The common case, a whole line in the block with its LF and no CR but one
// just before the LF: a search for the LF and one for a stray CR, and the
// line is read where it lies, its line end replaced by a NUL.  Returns
// false, having taken nothing, when the line is any other case.
bool ReadWholeLine(std::size_t& length) {
    char* src = block.data() + blockPos;
    // 254 characters and the LF, or 253, a CR and the LF: never past the limit.
    std::size_t window = std::min<std::size_t>(blockEnd - blockPos, pieceLimit + 1);
    const char* lf = static_cast<const char*>(std::memchr(src, '\n', window));
    if (lf == nullptr) return false;
    std::size_t chars = static_cast<std::size_t>(lf - src);
    if (chars > 0 && lf[-1] == '\r') --chars;
    if (chars >= pieceLimit) return false;  // the LF comes as a piece of its own
    if (std::memchr(src, '\r', chars) != nullptr) return false;
    src[chars] = 0;
    line = src;
    blockPos += static_cast<std::size_t>(lf - src) + 1;
    length = chars;
    return true;
}

#endif

// Any other piece: up to pieceLimit characters, an LF counting as one and
// ending the piece, read across block edges and with CRs dropped.
Piece ReadPiece() {
    std::size_t n = 0;
    bool endsLine = false;
    while (n < pieceLimit && !endsLine) {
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
        endsLine = lf != nullptr;
    }
    if (endsLine) --n;  // the LF is not part of the line
    buffer[n] = 0;
    return {n, endsLine};
}

void WarnLongLine(std::int64_t line) {
    PutLine(standardOutput, "*** Line ", line, " is longer than ", pieceLimit,
            " characters: split into pieces");
}

// Keeps track of physical lines across pieces; a line that goes on past its
// first piece is reported once, when its second piece has been read, unless
// that piece is the bare LF of a line of exactly the limit.
void NotePiece(const Piece& piece) {
    if (pieceCut) {
        if (!pastSecondPiece && piece.chars > 0 && lineInList) WarnLongLine(lineNumber - 1);
        pastSecondPiece = true;
    } else {
        pastSecondPiece = false;
        lineInList = inList;
    }
    pieceCut = piece.chars == pieceLimit && !piece.endsLine;
}

// Any line or piece that is not a whole line in the block.
[[gnu::noinline]] int FillBufferSlowly() {
    line = buffer.data();
    std::size_t length = 0;
    while (!endOfInput && length == 0) {
        Piece piece = ReadPiece();
        if (piece.chars == 0 && !piece.endsLine)
            continue;  // nothing read: the indicator is set now
        ++lineNumber;
        NotePiece(piece);
        length = nulSeen ? ::strnlen(buffer.data(), piece.chars) : piece.chars;
    }
    return static_cast<int>(length);
}

}  // namespace

int FillBuffer() {
    // The short way, for a line that stands whole in the block and follows
    // a whole line; blank ones are counted and skipped.  It needs no piece
    // bookkeeping: such a line is never cut.
    if (!pieceCut && !nulSeen) {
        while (blockPos != blockEnd) {
            std::size_t length;
            if (!ReadWholeLine(length)) break;
            ++lineNumber;
            if (length > 0) return static_cast<int>(length);
        }
    }
    return FillBufferSlowly();
}

bool AtEndOfInput() { return endOfInput; }

bool FindStart() {
    const std::string_view marker = startMarker;
    while (!AtEndOfInput()) {
        int length = FillBuffer();
        if (length != 0 && std::string_view(line, static_cast<std::size_t>(length)) == marker)
            return true;
    }
    return false;
}

void BeginList() { inList = true; }

void SetBlockSize(std::size_t size) {
    blockSize = std::clamp<std::size_t>(size, 1, defaultBlockSize);
}

void ResetReader() {
    buffer[0] = 0;
    line = buffer.data();
    lineNumber = 0;
    inFile = -1;
    inName = "";
    inList = false;
    blockSize = defaultBlockSize;
    blockPos = blockEnd = 0;
    endOfInput = ctrlZSeen = nulSeen = false;
    pieceCut = false;
    pastSecondPiece = false;
    lineInList = false;
}

}  // namespace tolvane::run
