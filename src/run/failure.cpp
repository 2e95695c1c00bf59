#include "run/failure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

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
    int fd = outFile.fd;
    outFile.fd = -1;
    // A write the system had accepted can still fail here (a full disk
    // behind a network file system, for one).  After EINTR the descriptor
    // is gone all the same.
    if (::close(fd) != 0 && errno != EINTR) FailOn(outName, errno);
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
