#include "run/failure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "run/output.h"

namespace tolvane::run {

const char* outName = "";

void ReportError(const char* name, int err) {
    Flush(standardOutput);
    std::string_view rest(name);
    if (!rest.empty()) {
        // The name is written as given, but every LF in it becomes CR LF
        // like every other line end the program writes.
        for (std::size_t lf; (lf = rest.find('\n')) != std::string_view::npos;
             rest.remove_prefix(lf + 1)) {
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
    if (int err = WriteOutRows(); err != 0) FailOn(outName, err);
}

void CloseOutput() {
    if (int err = CloseOutputFile(); err != 0) FailOn(outName, err);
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
