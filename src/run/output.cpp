#include "run/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#else
#include <signal.h>
#endif

#include "run/streams.h"

namespace tolvane::run {

namespace {

bool outIsRegular = false;

// Where the last flushes ended, oldest first overwritten: each one a row's
// end, for a cut-back when a file system reports a lost write only later.
std::array<std::uint64_t, 16> rowEnds{};
unsigned flushes = 0;
// Once the list has started, the signals that end a run are held while a
// flush writes and counts its bytes, so that a handler sees the file and
// `delivered` agree (on 32-bit processors too).
bool holding = false;

// Blocks (true) or lets through again (false) INT, TERM and HUP.  A no-op
// on Windows.
void HoldEndings(bool hold) {
#ifdef _WIN32
    (void)hold;
#else
    // Let through again means as the parent left them: a signal it had
    // blocked stays blocked.
    static sigset_t before;
    if (hold) {
        sigset_t endings;
        sigemptyset(&endings);
        sigaddset(&endings, SIGINT);
        sigaddset(&endings, SIGTERM);
        sigaddset(&endings, SIGHUP);
        ::sigprocmask(SIG_BLOCK, &endings, &before);
    } else {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
    }
#endif
}

// Writes out the buffer, noting where it ended.
bool Deliver() {
    if (holding) HoldEndings(true);
    const std::uint64_t before = outFile.delivered;
    const bool whole = Flush(outFile);
    if (whole && outFile.delivered != before) rowEnds[flushes++ % rowEnds.size()] = outFile.delivered;
    if (holding) HoldEndings(false);
    return whole;
}

// Cuts the output to `size` bytes.  Safe in a signal handler: one
// ftruncate.
bool CutTo(std::uint64_t size) {
#ifdef _WIN32
    return ::_chsize_s(outFile.fd, static_cast<__int64>(size)) == 0;
#else
    int r;
    do r = ::ftruncate(outFile.fd, static_cast<off_t>(size));
    while (r != 0 && errno == EINTR);
    return r == 0;
#endif
}

// Back to what the whole flushes delivered: a flush that failed part-way
// leaves nothing of itself.
bool CutBack() { return CutTo(outFile.delivered); }

#ifndef __EMSCRIPTEN__
// Back to the last flush's end that lies within `size` bytes (0 when none
// is known), for a file that holds less than was delivered.
bool CutBackWithin(std::uint64_t size) {
    std::uint64_t end = 0;
    const unsigned known = std::min<unsigned>(flushes, rowEnds.size());
    for (unsigned i = 0; i < known; ++i)
        if (rowEnds[i] <= size) end = std::max(end, rowEnds[i]);
    return CutTo(end);
}
#endif

// Closed after a failure: it is written no more, and its close is no
// second failure.
void Drop() {
    ::close(outFile.fd);
    outFile.fd = -1;
}

#ifndef _WIN32
// The signals are held while a flush writes and counts its bytes
// (`holding`), so `delivered` here is what the file holds.
void CutBackAndEnd(int signal) {
    const int err = errno;
    if (outFile.fd >= 0) CutBack();
    struct sigaction ending {};
    ending.sa_handler = SIG_DFL;
    ::sigaction(signal, &ending, nullptr);
    ::raise(signal);  // delivered, by its default action, when this returns
    errno = err;
}

void CutBackOnSignals() {
    struct sigaction cut {};
    cut.sa_handler = CutBackAndEnd;
    sigemptyset(&cut.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&cut.sa_mask, signal);
    holding = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before;
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &cut, nullptr);
    }
}
#endif

}  // namespace

void AttachOutput(int fd, bool regular) {
    Attach(outFile, fd);
    outIsRegular = regular;
    flushes = 0;
    holding = false;
}

int EmptyOutput() {
    if (!outIsRegular) return 0;
    // Nothing has been written to it yet, so cutting it back empties it.
    if (!CutBack()) return errno;
#ifndef _WIN32
    CutBackOnSignals();
#endif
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
    // The locks stay through the duplicate's close, being the open file's.
    // The WebAssembly build has no locks, and its duplicate's close would
    // close the one file Node has open: its close below says it all.
#ifndef __EMSCRIPTEN__
    if (outIsRegular) {
        const int copy = ::dup(outFile.fd);
        if (copy < 0) {
            const int err = errno;
            Drop();
            return err;
        }
        if (::close(copy) != 0 && errno != EINTR) {
            const int err = errno;
            struct stat st;
            if (::fstat(outFile.fd, &st) == 0) CutBackWithin(static_cast<std::uint64_t>(st.st_size));
            Drop();
            return err;
        }
    }
#endif
    HoldEndings(true);  // a signal's handler must not cut a closed descriptor
    const int fd = outFile.fd;
    outFile.fd = -1;
    HoldEndings(false);
    // After EINTR the descriptor is gone all the same.
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

void ResetOutput() {
    outIsRegular = false;
    flushes = 0;
    holding = false;
}

}  // namespace tolvane::run
