// Buffered output on file descriptors, with the DOS line end (CR LF) on
// every line, whatever system the program runs on.  A stream only buffers
// and writes: what a failed write means is decided by its caller (the
// output file's in failure.h, standard output's at exit).
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tolvane::run {

inline constexpr std::string_view lineEnd = "\r\n";
// The output file gets a large buffer so that rows go out in few writes:
// on ext4, writes of about a megabyte take 6 to 9 % off a run against a
// quarter of one.  Each write ends at a row's end.
inline constexpr std::size_t outFileBufferSize = 1024 * 1024;

// One output stream: a descriptor and a buffer that is written out in
// large blocks.  The first failed write is remembered in `error`; from
// then on the stream writes nothing and discards what it is given.
struct OutStream {
    int fd;
    char* data;
    std::size_t capacity;
    std::size_t used = 0;
    int error = 0;
    bool flushEachLine = false;  // standard output on a terminal, standard error
    // Bytes written out so far, those of a write cut short included: on a
    // regular file that the stream writes from its start, where the file's
    // content ends.  The buffer still holds the last flush's bytes.
    std::uint64_t delivered = 0;
};

extern OutStream outFile;         // the converted file, opened by OpenOutput
extern OutStream standardOutput;  // warnings, fatal messages, the report
extern OutStream standardError;   // the error report for a file

// Writes the buffered bytes; false when this or an earlier write failed
// (`error` says why).
bool Flush(OutStream& s);

// Points a stream at a descriptor, with an empty buffer and no error.
void Attach(OutStream& s, int fd);

// Room for `n` more bytes straight in the buffer, or nullptr when it has
// less and must be written out first; Commit then takes the bytes written
// there up to `end`.  For a caller that builds a whole row in place.
inline char* Room(OutStream& s, std::size_t n) {
    return s.capacity - s.used >= n ? s.data + s.used : nullptr;
}
inline void Commit(OutStream& s, const char* end) {
    s.used = static_cast<std::size_t>(end - s.data);
}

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
// A number is written in decimal.
inline void Put(OutStream& s, std::integral auto n) {
    std::array<char, 24> digits;
    auto result = std::to_chars(digits.data(), digits.data() + digits.size(), n);
    Put(s, std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data())));
}

// One whole line from its parts (texts and numbers), then CR LF:
// PutLine(standardOutput, "*** Line ", n, " is longer than ...").
template <typename... Parts>
void PutLine(OutStream& s, const Parts&... parts) {
    (Put(s, parts), ...);
    Put(s, lineEnd);
    if (s.flushEachLine) Flush(s);
}

// Sets the three streams back to their start-up state, the output file's
// on `outFd` and standard output on `stdoutFd` (for tests and the fuzz
// target, which run many conversions in one process).
void ResetStreams(int outFd, int stdoutFd);

}  // namespace tolvane::run
