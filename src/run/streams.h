// Buffered output on file descriptors, with the DOS line end (CR LF) on
// every line, whatever system the program runs on.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tolvane::run {

inline constexpr std::string_view lineEnd = "\r\n";
// The output file gets a large buffer so that rows go out in few writes.
inline constexpr std::size_t outFileBufferSize = 256 * 1024;

// One output stream: a descriptor and a buffer that is written out in
// large blocks.  The first failed write is remembered in `error`; after it
// the stream discards what it is given.
struct OutStream {
    int fd;
    char* data;
    std::size_t capacity;
    std::size_t used = 0;
    int error = 0;
    bool flushEachLine = false;  // standard output on a terminal, standard error
    const char* fatalName = nullptr;  // set: a failed write reports this name and exits 1
};

extern OutStream outFile;         // the converted file, opened by OpenOutput
extern OutStream standardOutput;  // warnings, fatal messages, the report
extern OutStream standardError;   // the error report for a file

// Writes the buffered bytes.  On a stream with a `fatalName` (the output
// file) a failed write is reported under that name and the process exits
// with status 1.
void Flush(OutStream& s);

// Returns room for at least `n` bytes at the end of the buffer, flushing
// first when needed; `n` must not exceed the capacity.  Hand the end of what
// was written to Commit.
char* Reserve(OutStream& s, std::size_t n);
void Commit(OutStream& s, char* end);

// Appends text; the common case, room in the buffer, is a copy and no call.
void PutSlowly(OutStream& s, std::string_view text);
inline void Put(OutStream& s, std::string_view text) {
    if (text.size() <= s.capacity - s.used) {
        std::memcpy(s.data + s.used, text.data(), text.size());
        s.used += text.size();
    } else {
        PutSlowly(s, text);
    }
}
void PutLine(OutStream& s, std::string_view text);  // text, then CR LF

// A decimal number for a message.
void PutNumber(OutStream& s, long long n);
void EndLine(OutStream& s);

// The error report for a file: "name: reason", or the reason alone when the
// name is empty, on standard error.
void ReportError(const char* name, int err);

// Sets the three streams back to their start-up state (for tests and the
// fuzz target, which run many conversions in one process).
void ResetStreams(int outFd, int stdoutFd);

}  // namespace tolvane::run
