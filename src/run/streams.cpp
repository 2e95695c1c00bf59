#include "run/streams.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#endif

namespace tolvane::run {

namespace {

std::array<char, outFileBufferSize> outFileData;
std::array<char, 64 * 1024> standardOutputData;
std::array<char, 1024> standardErrorData;

#ifdef __EMSCRIPTEN__
extern "C" int tolvane_pause();  // node.js
#endif

// Waits until a descriptor the parent left in non-blocking mode can take
// more: 0, or the reason the wait failed.  The mode itself is left alone:
// the parent shares it.
int AwaitRoom(int fd) {
#ifdef _WIN32
    (void)fd;
    return EAGAIN;
#elif defined(__EMSCRIPTEN__)
    // Node has no wait for a descriptor's room: the write is tried again
    // after a short sleep.
    (void)fd;
    return tolvane_pause();
#else
    pollfd p{fd, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, -1);
    while (r < 0 && errno == EINTR);
    return r > 0 ? 0 : r < 0 ? errno : EIO;
#endif
}

// Writes all `n` bytes, or returns the reason it could not.
int WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (int failed = AwaitRoom(fd); failed != 0) return failed;
            continue;
        }
        if (done < 0) return errno;
        if (done == 0) return EIO;  // a write that takes nothing would loop forever
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return 0;
}

}  // namespace

OutStream outFile{-1, outFileData.data(), outFileData.size()};
OutStream standardOutput{STDOUT_FILENO, standardOutputData.data(), standardOutputData.size()};
OutStream standardError{STDERR_FILENO, standardErrorData.data(), standardErrorData.size(), 0, 0, true};

// Runs once per full buffer (once per line for standard error and a
// terminal): kept out of the per-line loops that inline the rest, where
// it would only crowd their registers.
[[gnu::noinline]] bool Flush(OutStream& s) {
    std::size_t n = s.used;
    s.used = 0;
    if (s.error == 0 && n > 0 && s.fd >= 0) {
        s.error = WriteAll(s.fd, s.data, n);
        if (s.error == 0) s.delivered += n;
    }
    return s.error == 0;
}

void Attach(OutStream& s, int fd) {
    s.fd = fd;
    s.used = 0;
    s.error = 0;
    s.delivered = 0;
}

void PutSlowly(OutStream& s, std::string_view text) {
    while (!text.empty()) {
        if (s.used == s.capacity) Flush(s);
        std::size_t n = std::min(text.size(), s.capacity - s.used);
        std::memcpy(s.data + s.used, text.data(), n);
        s.used += n;
        text.remove_prefix(n);
    }
}

void ResetStreams(int outFd, int stdoutFd) {
    Attach(outFile, outFd);
    Attach(standardOutput, stdoutFd);
    standardOutput.flushEachLine = false;
    Attach(standardError, STDERR_FILENO);
    standardError.flushEachLine = true;
}

}  // namespace tolvane::run
