/*
 * Runs one conversion over three memory files and reads two of them back; the converter keeps its
 * streams in globals, so calls must not overlap, and the start must be found before the list is
 * processed.
 */
#include "in_process.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "convert/parser.h"
#include "run/reader.h"
#include "run/streams.h"

namespace testing_support {

namespace {

// The end offset gives the size, and a short read yields a marker text instead of partial
// contents.
std::string Contents(int fd) {
    std::string s(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    if (!s.empty() && ::pread(fd, s.data(), s.size(), 0) != static_cast<ssize_t>(s.size())) s = "(unreadable)";
    return s;
}

}  // namespace

Converted ConvertInProcess(const std::string& input, std::size_t blockSize) {
    std::array<int, 3> fds{};
    for (int& fd : fds) fd = ::memfd_create("tolvane-test", 0);
    // pwrite leaves the file offset at 0, so reading starts at the first byte.
    if (::pwrite(fds[0], input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()))
        return {false, "(no memory file)", ""};
    Converted c;
    if (tolvane::convert::StartConversion(fds[0], fds[1], fds[2], blockSize)) {
        c.found = tolvane::run::FindStart();
        if (c.found) tolvane::convert::ProcessList();
        // Both flushes must come before Contents, or rows and messages still buffered would be
        // missing.
        tolvane::run::Flush(tolvane::run::outFile);
        tolvane::run::Flush(tolvane::run::standardOutput);
        c.rows = Contents(fds[1]);
        c.messages = Contents(fds[2]);
    }
    for (int fd : fds) ::close(fd);
    return c;
}

}  // namespace testing_support
