#include "run/streams.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "run/system.h"

namespace tolvane::run {

namespace {

std::array<char, outFileBufferSize> outFileData;
std::array<char, 64 * 1024> standardOutputData;
std::array<char, 1024> standardErrorData;

// Writes all `n` bytes, or returns the reason it could not; `written`
// counts the bytes that went out either way.
int WriteAll(int fd, const char* p, std::size_t n, std::size_t& written) {
    written = 0;
    while (n > 0) {
        const long long done = sys::WriteSome(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (int failed = sys::AwaitRoom(fd); failed != 0) return failed;
            continue;
        }
        if (done < 0) return errno;
        if (done == 0) return EIO;  // a write that takes nothing would loop forever
        p += done;
        n -= static_cast<std::size_t>(done);
        written += static_cast<std::size_t>(done);
    }
    return 0;
}

}  // namespace

OutStream outFile{-1, outFileData.data(), outFileData.size()};
OutStream standardOutput{STDOUT_FILENO, standardOutputData.data(), standardOutputData.size()};
OutStream standardError{STDERR_FILENO, standardErrorData.data(), standardErrorData.size(), 0, 0,
                        true};

// Runs once per full buffer (once per line for standard error and a
// terminal): kept out of the per-line loops that inline the rest, where
// it would only crowd their registers.
[[gnu::noinline]] bool Flush(OutStream& s) {
    std::size_t n = s.used;
    s.used = 0;
    if (s.error == 0 && n > 0 && s.fd >= 0) {
        std::size_t written;
        s.error = WriteAll(s.fd, s.data, n, written);
        s.delivered += written;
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
