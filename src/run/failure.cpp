#include "run/failure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <signal.h>
#endif

namespace tolvane::run {

const char* outName = "";
bool outIsRegular = false;

void ReportError(const char* name, int err) {
    Flush(standardOutput);
    std::string_view rest(name);
    if (!rest.empty()) {
        // The name is written as given, but every LF in it becomes CR LF
        // like every other line end the program writes.
        for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(lf + 1))
        {
            Put(standardError, std::string_view(rest.data(), lf));
            Put(standardError, lineEnd);
        }
        Put(standardError, rest);
        Put(standardError, ": ");
    }
    PutLine(standardError, std::strerror(err));
}

void FailOn(const char* name, int err) {
    ReportError(name, err);
    Exit(1);
}

// Once per output buffer, never inlined into the row loop.
[[gnu::noinline]] void FlushOutput() {
    if (Flush(outFile)) return;
    // A write cut short (a full disk, a file-size limit) leaves part of a
    // row; the file is cut back to the rows before it.  If that fails too,
    // the write's failure is what is reported.
    if (outIsRegular) CutBack(outFile);
    // Closed first, so that the exit path neither writes to it again nor
    // reports a failed close of it as a second failure.
    ::close(outFile.fd);
    outFile.fd = -1;
    FailOn(outName, outFile.error);
}

void CloseOutput() {
    if (outFile.fd < 0) return;
    FlushOutput();
    // A write the system had accepted can still fail at close (a full disk
    // behind a network file system, for one), and such file systems say so
    // at every close: a duplicate's close says it while the file is still
    // open.  The locks stay, being the open file's.  What the file then
    // holds is cut back to the last row end within it.
    if (outIsRegular) {
        const int copy = ::dup(outFile.fd);
        if (copy < 0) FailOn(outName, errno);
        if (::close(copy) != 0 && errno != EINTR) {
            const int err = errno;
            struct stat st;
            if (::fstat(outFile.fd, &st) == 0) CutBackWithin(outFile, static_cast<std::uint64_t>(st.st_size));
            ::close(outFile.fd);
            outFile.fd = -1;
            FailOn(outName, err);
        }
    }
    HoldEndings(true);  // a signal's handler must not cut a closed descriptor
    int fd = outFile.fd;
    outFile.fd = -1;
    HoldEndings(false);
    // After EINTR the descriptor is gone all the same.
    if (::close(fd) != 0 && errno != EINTR) FailOn(outName, errno);
}

#ifndef _WIN32
namespace {

void CutBackAndEnd(int signal) {
    const int err = errno;
    if (outFile.fd >= 0) CutBack(outFile);
    struct sigaction ending {};
    ending.sa_handler = SIG_DFL;
    ::sigaction(signal, &ending, nullptr);
    ::raise(signal);  // delivered, by its default action, when this returns
    errno = err;
}

}  // namespace
#endif

void CutBackOnSignals() {
#ifndef _WIN32
    if (!outIsRegular) return;
    struct sigaction cut {};
    cut.sa_handler = CutBackAndEnd;
    sigemptyset(&cut.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&cut.sa_mask, signal);
    outFile.holdEndings = true;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before;
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &cut, nullptr);
    }
#endif
}

void Exit(int status) {
    CloseOutput();
    if (!Flush(standardOutput)) {
        int err = standardOutput.error;
        standardOutput.error = 0;
        if (err != EPIPE) PutLine(standardError, "stdout: ", std::strerror(err));
        status = 1;
    }
    std::exit(status);
}

}  // namespace tolvane::run
