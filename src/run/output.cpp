#include "run/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>

#include "run/streams.h"
#include "run/system.h"

namespace tolvane::run {

namespace {

bool outIsRegular = false;

// The end of the last whole row that reached the file: what a cut-back
// keeps.  Every LF the output holds ends a row (no text holds one: the
// reader cuts lines at them), so within a write cut short the last LF it
// delivered is that end.
std::uint64_t rowsEnd = 0;
// Where the last flushes ended, oldest first overwritten: each one a row's
// end, for a cut-back when a file system reports a lost write only later.
std::array<std::uint64_t, 16> flushEnds{};
unsigned flushes = 0;
// Once the list has started, the endings of the run from outside are held
// while a flush writes and counts its bytes, so that a cut-back sees the
// file and `rowsEnd` agree (on 32-bit processors too).
bool holding = false;

// How many of the `n` bytes of the buffer go up to its last LF, and with
// it; 0 when it holds none.
std::size_t ThroughLastRowEnd(std::size_t n) {
    while (n > 0 && outFile.data[n - 1] != '\n') --n;
    return n;
}

// Writes out the buffer, which ends at a row's end, noting where the rows
// that reached the file end.
bool Deliver() {
    if (holding) sys::HoldEndings(true);
    const std::uint64_t start = outFile.delivered;
    const bool whole = Flush(outFile);
    const std::size_t written = static_cast<std::size_t>(outFile.delivered - start);
    if (whole && written > 0) flushEnds[flushes++ % flushEnds.size()] = outFile.delivered;
    // Each flush ends at a row's end, and so does everything before it.
    rowsEnd = whole ? outFile.delivered : start + ThroughLastRowEnd(written);
    if (holding) sys::HoldEndings(false);
    return whole;
}

// Back to the last whole row that reached the file.
bool CutBack() { return sys::CutTo(outFile.fd, rowsEnd); }

// The end of the last row within the first `size` bytes of the output,
// found in the file's own bytes, read back through the buffer (which is
// empty now): every LF there ends a row, whether the bytes are the rows as
// written or what the file system kept of them.  False when the file
// cannot be read back.
bool LastRowEndInFile(std::uint64_t size, std::uint64_t& end) {
    const int fd = sys::ReadBack(outFile.fd);
    if (fd < 0) return false;
    bool read = true, found = false;
    end = 0;
    for (std::uint64_t at = size; at > 0 && !found && read;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(at, outFile.capacity));
        at -= n;
        std::size_t got = 0;
        while (got < n && read) {
            const long long r = sys::ReadAt(fd, outFile.data + got, n - got, at + got);
            read = r > 0;
            got += read ? static_cast<std::size_t>(r) : 0;
        }
        const std::size_t through = read ? ThroughLastRowEnd(n) : 0;
        found = through > 0;
        end = at + through;
    }
    ::close(fd);
    return read;
}

// Back to the last row end within `size` bytes, for a file that holds less
// than was delivered: found in the file, or where it cannot be read back,
// the last flush's end within them that is known (0 when none is).
bool CutBackWithin(std::uint64_t size) {
    std::uint64_t end = 0;
    if (!LastRowEndInFile(size, end)) {
        const unsigned known = std::min<unsigned>(flushes, flushEnds.size());
        for (unsigned i = 0; i < known; ++i)
            if (flushEnds[i] <= size) end = std::max(end, flushEnds[i]);
    }
    return sys::CutTo(outFile.fd, end);
}

// Closed after a failure: it is written no more, and its close is no
// second failure.
void Drop() {
    ::close(outFile.fd);
    outFile.fd = -1;
}

// An ending from outside: the endings are held while a flush writes and
// counts its bytes, so `rowsEnd` here is what the file holds of whole rows.
void CutBackOnEnding() {
    if (outFile.fd >= 0) CutBack();
}

}  // namespace

void AttachOutput(int fd, bool regular) {
    Attach(outFile, fd);
    outIsRegular = regular;
    rowsEnd = 0;
    flushes = 0;
    holding = false;
}

int EmptyOutput() {
    if (!outIsRegular) return 0;
    // Nothing has been written to it yet, so cutting it back empties it.
    if (!CutBack()) return errno;
    holding = true;
    sys::CatchEndings(CutBackOnEnding);
    return 0;
}

int WriteOutRows() {
    if (Deliver()) return 0;
    // If the cut fails too, the write's failure is what is reported.
    if (outIsRegular) CutBack();
    Drop();
    return outFile.error;
}

int CloseOutputFile() {
    if (outFile.fd < 0) return 0;
    if (int err = WriteOutRows(); err != 0) return err;
    if (outIsRegular) {
        if (int err = sys::FailureAtClose(outFile.fd); err != 0) {
            struct stat st;
            if (::fstat(outFile.fd, &st) == 0)
                CutBackWithin(static_cast<std::uint64_t>(st.st_size));
            Drop();
            return err;
        }
    }
    // An ending's cut-back must not cut a closed descriptor.
    if (holding) sys::HoldEndings(true);
    const int fd = outFile.fd;
    outFile.fd = -1;
    if (holding) sys::HoldEndings(false);
    // After EINTR the descriptor is gone all the same.
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

void ResetOutput() {
    outIsRegular = false;
    rowsEnd = 0;
    flushes = 0;
    holding = false;
}

}  // namespace tolvane::run
