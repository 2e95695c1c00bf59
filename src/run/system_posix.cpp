// The program's system calls on Linux and the other POSIX systems.

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run/failure.h"
#include "run/stat_identity.h"
#include "run/streams.h"
#include "run/system.h"

namespace tolvane::run::sys {

namespace {

// Opened again when a signal interrupts the open.
int OpenFile(const char* name, int flags) {
    int fd;
    do fd = ::open(name, flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A descriptor left closed by the parent would be the number the next
// open gets: the output file would then receive the messages.  What
// stands in for it must take no write (a write to a closed standard
// output still fails and is reported) and must not be a file when it is
// named as one (/dev/stdin, /dev/fd/2): on Linux the root folder opened
// as a path only, which needs no device node; elsewhere the null device,
// opened the wrong way round.
void SecureStandardDescriptors() {
    int closed[3] = {};
    for (int fd = 0; fd <= 2; ++fd) closed[fd] = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
    for (int fd = 0; fd <= 2; ++fd) {
        if (!closed[fd]) continue;
#ifdef O_PATH
        const char* standIn = "/";
        int flags = O_PATH | O_DIRECTORY;
#else
        const char* standIn = "/dev/null";
        int flags = fd == 0 ? O_WRONLY : O_RDONLY;
#endif
        int got = OpenFile(standIn, flags);
        if (got != fd && (got < 0 || ::dup2(got, fd) != fd)) {
            // Said on a stream the parent left open, if there is one; the
            // report must not go to a descriptor just handed to the stand-in.
            int err = errno;
            if (!closed[2]) {
                ReportError(standIn, err);
            } else if (!closed[1]) {
                standardError.fd = STDOUT_FILENO;
                ReportError(standIn, err);
            }
            std::_Exit(1);
        }
        if (got != fd) ::close(got);
    }
}

// What a lock call's result `r` means: the lock taken, or a kind of lock
// the file system lacks (taken: gone on without), or another's lock in the
// way (`inTheWay`: the call's errno when one is).
Lock LockResult(int r, bool inTheWay) {
    if (r == 0) return Lock::taken;
    if (inTheWay) return Lock::held;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
        return Lock::taken;
    return Lock::failed;
}

// The saved mask while the endings are held: let through again means as
// the parent left them, so a signal it had blocked stays blocked.
sigset_t beforeHold;
void (*onEnding)() = nullptr;

void End(int signal) {
    const int err = errno;
    onEnding();
    struct sigaction ending {};
    ending.sa_handler = SIG_DFL;
    ::sigaction(signal, &ending, nullptr);
    ::raise(signal);  // delivered, by its default action, when this returns
    errno = err;
}

}  // namespace

void PrepareProcess() {
    SecureStandardDescriptors();
    // A reader of standard output that leaves early ends the messages, not
    // the run: the output file is still completed.
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file-size limit fails and is reported like any
    // other failed write, instead of killing the process silently.
    std::signal(SIGXFSZ, SIG_IGN);
}

char** Arguments(int, char** argv) { return argv; }

// A FIFO's open would wait for a writer before the file could be
// examined: the writer might be only this run itself.
int OpenInputFile(const char* name) { return OpenFile(name, O_RDONLY | O_NONBLOCK); }
int OpenOutputFile(const char* name) { return OpenFile(name, O_WRONLY | O_CREAT); }
const bool fifoOpenWaits = false;

bool Identify(int fd, FileIdentity& id) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    id = IdentityOf(st);
    return true;
}

FileIdentity IdentifyName(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

int AwaitWriter(int fd, FileKind kind) {
    // No other flag that F_SETFL changes was asked for at the open.
    if (::fcntl(fd, F_SETFL, 0) != 0) return errno;
    if (kind != FileKind::fifo) return 0;
    // Before the first writer, a read would see an end of input.
    pollfd p{fd, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, -1);
    while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
}

// Two kinds, both taken: a flock, and a lock on one byte far past any end
// of the file (2^63 - 2) that blocks no reader of the rows.  On Linux the
// byte's lock is an open file description lock, which a POSIX lock of
// another program (fcntl or lockf over the whole file) conflicts with, and
// so does the Windows build under Wine, which locks that byte.
Lock LockFile(int fd, bool exclusive) {
    int r;
    do r = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (Lock got = LockResult(r, r != 0 && errno == EWOULDBLOCK); got != Lock::taken) return got;
#ifdef F_OFD_SETLK
    struct flock byte {};
    byte.l_type = exclusive ? F_WRLCK : F_RDLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(0x7FFFFFFFFFFFFFFE);
    byte.l_len = 1;
    do r = ::fcntl(fd, F_OFD_SETLK, &byte);
    while (r != 0 && errno == EINTR);
    return LockResult(r, r != 0 && (errno == EAGAIN || errno == EACCES));
#else
    return Lock::taken;
#endif
}

bool CutTo(int fd, std::uint64_t size) {
    int r;
    do r = ::ftruncate(fd, static_cast<off_t>(size));
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// Linux shows every open file under /proc/self/fd; elsewhere there is
// none to open.
int ReadBack(int fd) {
    char path[32] = "/proc/self/fd/";
    std::to_chars(path + 14, path + sizeof path - 1, fd);
    return OpenFile(path, O_RDONLY | O_CLOEXEC);
}

long long ReadAt(int fd, char* p, std::size_t n, std::uint64_t offset) {
    ssize_t got;
    do got = ::pread(fd, p, n, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

int FailureAtClose(int fd) {
    // The locks stay through the duplicate's close, being the open file's.
    const int copy = ::dup(fd);
    if (copy < 0) return errno;
    return ::close(copy) != 0 && errno != EINTR ? errno : 0;
}

void CatchEndings(void (*cutBack)()) {
    onEnding = cutBack;
    struct sigaction cut {};
    cut.sa_handler = End;
    sigemptyset(&cut.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&cut.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the parent left ignored (nohup) stays ignored.
        struct sigaction before;
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &cut, nullptr);
    }
}

void HoldEndings(bool hold) {
    if (hold) {
        sigset_t endings;
        sigemptyset(&endings);
        sigaddset(&endings, SIGINT);
        sigaddset(&endings, SIGTERM);
        sigaddset(&endings, SIGHUP);
        ::sigprocmask(SIG_BLOCK, &endings, &beforeHold);
    } else {
        ::sigprocmask(SIG_SETMASK, &beforeHold, nullptr);
    }
}

long long WriteSome(int fd, const char* p, std::size_t n) { return ::write(fd, p, n); }

int AwaitRoom(int fd) {
    // The mode itself is left alone: the parent shares it.
    pollfd p{fd, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, -1);
    while (r < 0 && errno == EINTR);
    return r > 0 ? 0 : r < 0 ? errno : EIO;
}

}  // namespace tolvane::run::sys
