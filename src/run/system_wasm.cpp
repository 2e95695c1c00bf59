// The program's system calls in the WebAssembly build: emscripten's C
// library, on Node.js's real file system or on the page's files in
// memory.  Where emscripten's Node layer lacks a call or gets one wrong,
// Node is asked directly (node.js, linked in as a JavaScript library).
//
// What Node.js cannot give a WebAssembly program is gone on without, as
// on a file system that lacks it: no locks, no ending signal caught (Node
// resets every signal to its default before any script runs), no failure
// at close found before the close, and no closed standard descriptor seen
// (Node puts /dev/null there first).

#include <cerrno>
#include <algorithm>
#include <cstddef>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "run/stat_identity.h"
#include "run/system.h"

// node.js: each returns 0 where there is no Node behind the program (in a
// browser); the two stat calls 1 when done, -errno when they failed,
// writing mode, device, inode and rdev as four 64-bit numbers.
extern "C" {
int tolvane_on_node();
int tolvane_stat_descriptor(int fd, std::uint64_t* out);
int tolvane_stat_name(const char* name, std::uint64_t* out);
void tolvane_write_without_position(int fd);
int tolvane_pause();
}

namespace tolvane::run::sys {

namespace {

// emscripten's Node layer cuts every part of a path to 255 characters
// before it opens, so a longer name would open or create another file:
// such a name is refused as the system refuses it.  Counted in bytes, as
// the system counts them.
constexpr std::size_t nameMax = 255, pathMax = 4095;
bool NameFits(std::string_view path) {
    if (path.size() > pathMax) return false;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end - start > nameMax) return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

int OpenFile(const char* name, int flags) {
    const bool onNode = tolvane_on_node() != 0;
    if (onNode && !NameFits(name)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd;
    do fd = ::open(name, flags, 0666);
    while (fd < 0 && errno == EINTR);
    // The raw file system reads and writes every file it opened at a
    // position, which a pipe, a FIFO, a terminal or /dev/null refuse.
    if (fd >= 0 && onNode) tolvane_write_without_position(fd);
    return fd;
}

// What Node said: true with the identity, or false with errno set.
bool FromNode(int said, const std::uint64_t (&fields)[4], FileIdentity& id) {
    if (said < 0) {
        errno = -said;
        return false;
    }
    id = IdentityOf(static_cast<unsigned>(fields[0]), fields[1], fields[2], fields[3]);
    return true;
}

}  // namespace

// Node puts /dev/null on a standard descriptor its parent left closed,
// and the page makes all three; the other signals are Node's.
void PrepareProcess() {}

char** Arguments(int, char** argv) { return argv; }

int OpenInputFile(const char* name) { return OpenFile(name, O_RDONLY); }
int OpenOutputFile(const char* name) { return OpenFile(name, O_WRONLY | O_CREAT); }
// Node opens a FIFO only once a writer has come.
const bool fifoOpenWaits = true;

// emscripten's fstat examines the file's name again, and the standard
// streams have none: Node's fstat of the real descriptor tells, with
// device and inode exact.
bool Identify(int fd, FileIdentity& id) {
    std::uint64_t fields[4];
    if (int said = tolvane_stat_descriptor(fd, fields); said != 0)
        return FromNode(said, fields, id);
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    id = IdentityOf(st);
    return true;
}

FileIdentity IdentifyName(const char* name) {
    std::uint64_t fields[4];
    FileIdentity id;
    if (int said = tolvane_stat_name(name, fields); said != 0)
        return FromNode(said, fields, id) ? id : FileIdentity{};
    struct stat st;
    return ::stat(name, &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

int AwaitWriter(int, FileKind) { return 0; }

Lock LockFile(int, bool) { return Lock::taken; }

bool CutTo(int fd, std::uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

// A failure at close is never found before it, so nothing is read back.
int ReadBack(int) { return -1; }
long long ReadAt(int, char*, std::size_t, std::uint64_t) { return -1; }

// A duplicate's close would close the one descriptor Node has open.
int FailureAtClose(int) { return 0; }

void CatchEndings(void (*)()) {}
void HoldEndings(bool) {}

long long WriteSome(int fd, const char* p, std::size_t n) { return ::write(fd, p, n); }

// Node has no wait for a descriptor's room: the write is tried again after
// a short sleep.
int AwaitRoom(int) { return tolvane_pause(); }

}  // namespace tolvane::run::sys
