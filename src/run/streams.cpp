#include "run/streams.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unistd.h>
#ifndef _WIN32
#include <poll.h>
#endif

#include "run/files.h"

namespace tolvane::run {

namespace {

std::array<char, outFileBufferSize> outFileData;
std::array<char, 64 * 1024> standardOutputData;
std::array<char, 1024> standardErrorData;

// Waits until a descriptor the parent left in non-blocking mode can take
// more.  The mode itself is left alone: the parent shares it.
bool AwaitRoom(int fd) {
#ifdef _WIN32
    (void)fd;
    return false;
#else
    pollfd p{fd, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, -1);
    while (r < 0 && errno == EINTR);
    return r > 0;
#endif
}

bool WriteAll(int fd, const char* p, std::size_t n, int& err) {
    while (n > 0) {
        ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int again = errno;
            if (AwaitRoom(fd)) continue;
            errno = again;
        }
        if (done <= 0) {
            err = done < 0 ? errno : EIO;  // a write that takes nothing would loop forever
            return false;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

OutStream outFile{-1, outFileData.data(), outFileData.size()};
OutStream standardOutput{STDOUT_FILENO, standardOutputData.data(), standardOutputData.size()};
OutStream standardError{STDERR_FILENO, standardErrorData.data(), standardErrorData.size(), 0, 0,
                        true};

// Runs once per buffer: kept out of the per-line loop that inlines the rest,
// where its failure handling would only crowd the loop's registers.
[[gnu::noinline]] void Flush(OutStream& s) {
    std::size_t n = s.used;
    s.used = 0;
    if (n == 0 || s.error != 0 || s.fd < 0) return;
    if (WriteAll(s.fd, s.data, n, s.error)) return;
    if (s.fatalName != nullptr) {
        // Reported once: the stream is closed here, so that the exit path
        // neither writes to it nor reports a failed close of it again.
        const char* name = s.fatalName;
        s.fatalName = nullptr;
        ::close(s.fd);
        s.fd = -1;
        ReportError(name, s.error);
        Exit(1);
    }
}

char* Reserve(OutStream& s, std::size_t n) {
    if (s.capacity - s.used < n) Flush(s);
    return s.data + s.used;
}

void Commit(OutStream& s, char* end) { s.used = static_cast<std::size_t>(end - s.data); }

void PutSlowly(OutStream& s, std::string_view text) {
    while (!text.empty()) {
        if (s.used == s.capacity) Flush(s);
        std::size_t n = std::min(text.size(), s.capacity - s.used);
        std::memcpy(s.data + s.used, text.data(), n);
        s.used += n;
        text.remove_prefix(n);
    }
}

void EndLine(OutStream& s) {
    Put(s, lineEnd);
    if (s.flushEachLine) Flush(s);
}

void PutLine(OutStream& s, std::string_view text) {
    Put(s, text);
    EndLine(s);
}

void PutNumber(OutStream& s, long long n) {
    std::array<char, 24> digits;
    auto result = std::to_chars(digits.data(), digits.data() + digits.size(), n);
    Put(s, std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data())));
}

void ReportError(const char* name, int err) {
    // Whatever standard output holds so far comes first on a terminal.
    Flush(standardOutput);
    std::string_view rest(name);
    if (!rest.empty()) {
        // The name is written as given, but every LF in it becomes CR LF
        // like every other line end the program writes.
        for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;) {
            Put(standardError, rest.substr(0, lf));
            Put(standardError, lineEnd);
            rest.remove_prefix(lf + 1);
        }
        Put(standardError, rest);
        Put(standardError, ": ");
    }
    PutLine(standardError, std::strerror(err));
}

void ResetStreams(int outFd, int stdoutFd) {
    outFile.fd = outFd;
    outFile.used = 0;
    outFile.error = 0;
    outFile.fatalName = nullptr;
    standardOutput.fd = stdoutFd;
    standardOutput.used = 0;
    standardOutput.error = 0;
    standardOutput.flushEachLine = false;
}

}  // namespace tolvane::run
