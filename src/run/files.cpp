#include "run/files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/file.h>
#endif

#include "run/failure.h"
#include "run/identity.h"
#include "run/output.h"
#include "run/reader.h"
#include "run/streams.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>  // before shellapi.h, which needs its types
#include <shellapi.h>

#include <string>
#include <vector>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace tolvane::run {

namespace {

// A file opened here but not kept: closed, then reported.
[[noreturn]] void CloseAndFailOn(int fd, const char* name, int err) {
    ::close(fd);
    FailOn(name, err);
}

#ifdef _WIN32

// A name as the program keeps it (UTF-8) in the wide form Windows opens
// files by, so that no letter outside the ANSI code page is lost.
std::wstring Widen(const char* name) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), n);
    return wide;
}

std::string Narrow(const wchar_t* wide) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), n, nullptr, nullptr);
    name.pop_back();  // the terminator
    return name;
}

// Windows' open is not interrupted by signals; there is nothing to retry.
int OpenFile(const char* name, int flags) {
    const std::wstring wide = Widen(name);
    int fd = ::_wopen(wide.c_str(), flags | O_BINARY, 0666);
    // Windows refuses to open a folder as "access denied"; say what it is.
    if (fd < 0 && errno == EACCES) {
        DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
    }
    return fd;
}

// The reason a call of the Windows API failed, as an errno value.
int ErrnoOf(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
    }
}

#else

// Opened again when a signal interrupts the open.
int OpenFile(const char* name, int flags) {
    int fd;
    do fd = ::open(name, flags | O_BINARY, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

#endif

FileIdentity inIdentity, outIdentity;

#ifdef _WIN32

// Windows has no inode numbers in stat; a file is known by its volume and
// its 128-bit file id.  Wine gives the id but volume 0 for a handle the
// Unix shell redirected, and no other information about it.
bool Identify(int fd, FileIdentity& id) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        id = {};
        return true;
    }
    FILE_ID_INFO info;
    if (!::GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info)) {
        errno = ErrnoOf(::GetLastError());
        return false;
    }
    static_assert(sizeof info.FileId == 2 * sizeof(std::uint64_t));
    std::uint64_t halves[2];
    std::memcpy(halves, &info.FileId, sizeof halves);
    id = {FileKind::regular, info.VolumeSerialNumber, halves[0], halves[1], info.VolumeSerialNumber == 0};
    FILE_BASIC_INFO basic;
    if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        id.kind = FileKind::directory;
    return true;
}

// Windows has no FIFOs, and a file is known by its handle alone: a name
// that is not opened is no file that could clash.
FileIdentity IdentifyName(const char*) { return {}; }

#else

FileIdentity IdentityOf(mode_t mode, std::uint64_t dev, std::uint64_t ino, std::uint64_t rdev) {
    if (S_ISREG(mode)) return {FileKind::regular, dev, ino};
    if (S_ISBLK(mode)) return {FileKind::block, rdev, 0};
    if (S_ISFIFO(mode)) return {FileKind::fifo, dev, ino};
    return {S_ISDIR(mode) ? FileKind::directory : FileKind::other, 0, 0};
}

FileIdentity IdentityOf(const struct stat& st) { return IdentityOf(st.st_mode, st.st_dev, st.st_ino, st.st_rdev); }

#ifdef __EMSCRIPTEN__
// The WebAssembly build on Node.js examines files by Node's own calls
// (node.js): 1 done, 0 not there (in a browser), -errno failed.
extern "C" int tolvane_stat_descriptor(int fd, std::uint64_t* out);
extern "C" int tolvane_stat_name(const char* name, std::uint64_t* out);

// What those calls said: true with the identity, or false with errno set.
bool FromNode(int said, const std::uint64_t (&fields)[4], FileIdentity& id) {
    if (said < 0) {
        errno = -said;
        return false;
    }
    id = IdentityOf(static_cast<mode_t>(fields[0]), fields[1], fields[2], fields[3]);
    return true;
}
#endif

bool Identify(int fd, FileIdentity& id) {
#ifdef __EMSCRIPTEN__
    std::uint64_t fields[4];
    if (int said = tolvane_stat_descriptor(fd, fields); said != 0) return FromNode(said, fields, id);
#endif
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    id = IdentityOf(st);
    return true;
}

// The file a name stands for now, before it is opened; a name that cannot
// be examined is no file that could clash (its open will say why).
FileIdentity IdentifyName(const char* name) {
#ifdef __EMSCRIPTEN__
    std::uint64_t fields[4];
    FileIdentity id;
    if (int said = tolvane_stat_name(name, fields); said != 0) return FromNode(said, fields, id) ? id : FileIdentity{};
#endif
    struct stat st;
    return ::stat(name, &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

#endif

// Acts on the same-file rules (identity.h) for what is known now: the
// streams that are the refused file are switched off, the message is
// said where the decision says, and the run ends with status 1.
void RefuseClashes(const FileIdentity& output, bool outputOpened) {
    Files files{inIdentity, output, outputOpened, {}};
    int unknown[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (Identify(STDOUT_FILENO + i, files.streams[i])) continue;
        unknown[i] = errno;
        files.streams[i].kind = FileKind::unknown;
    }
    const Refusal refusal = DecideRefusal(files);
    if (refusal.clash == Clash::none) return;
    if (refusal.stdoutOff) standardOutput.fd = -1;
    if (refusal.stderrOff) standardError.fd = -1;
    OutStream& said = refusal.sayOn == 1 ? standardOutput : standardError;
    if (refusal.clash == Clash::stdoutUnknown || refusal.clash == Clash::stderrUnknown)
        PutLine(said, MessageOf(refusal.clash), std::strerror(unknown[refusal.clash == Clash::stdoutUnknown ? 0 : 1]));
    else if (refusal.sayOn != 0)
        PutLine(said, MessageOf(refusal.clash));
    Exit(1);
}

#ifndef _WIN32
// What a lock call's result `r` means: the lock taken, or a kind of lock
// the file system lacks (skipped), is true; `held` (another holds one in
// the way) is false; any other failure is reported under `name`.
bool Free(int r, bool held, const char* name) {
    if (r == 0) return true;
    if (held) return false;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return true;
    FailOn(name, errno);
}
#endif

// Locks held to exit that keep two runs (or a run and another program) from
// one file at once: the input is locked shared, the output exclusive, each
// without waiting.  Two kinds, both taken: a flock, and a lock on one byte
// far past any end of the file (2^63 - 2) that blocks no reader of the
// rows.  On Linux the byte's lock is an open file description lock, which
// a POSIX lock of another program (fcntl or lockf over the whole file)
// conflicts with, and so does the Windows build under Wine, which locks
// that byte.  Windows has the byte's lock only (LockFileEx).  A kind the
// file system does not support is skipped.  Returns false when another
// holds a lock that conflicts.
bool Lock(int fd, bool exclusive, const char* name) {
#ifdef _WIN32
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    const DWORD how = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (::LockFileEx(h, how, 0, 1, 0, &at)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER)
        return true;
    FailOn(name, ErrnoOf(error));
#else
    int r;
    do r = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (!Free(r, errno == EWOULDBLOCK, name)) return false;
#ifdef F_OFD_SETLK
    struct flock byte{};
    byte.l_type = exclusive ? F_WRLCK : F_RDLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = static_cast<off_t>(0x7FFFFFFFFFFFFFFE);
    byte.l_len = 1;
    do r = ::fcntl(fd, F_OFD_SETLK, &byte);
    while (r != 0 && errno == EINTR);
    if (!Free(r, errno == EAGAIN || errno == EACCES, name)) return false;
#endif
    return true;
#endif
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// The input was opened without waiting for a FIFO's writer, so that it
// could be examined first; from here on it is read as any file, and a
// FIFO is waited on until its first writer has come (before that, a read
// would see an end of input).
void AwaitWriter(int fd, const char* name) {
    // No other flag that F_SETFL changes was asked for at the open.
    if (::fcntl(fd, F_SETFL, 0) != 0) FailOn(name, errno);
    if (inIdentity.kind != FileKind::fifo) return;
    pollfd p{fd, POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, -1);
    while (r < 0 && errno == EINTR);
    if (r < 0) FailOn(name, errno);
}
#endif

}  // namespace

char** UnicodeArguments(int argc, char** argv) {
#ifdef _WIN32
    // The narrow arguments hold '?' for every letter outside the ANSI code
    // page; the wide command line holds them all.
    int n = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (wide == nullptr || n != argc) return argv;
    static std::vector<std::string> names;
    static std::vector<char*> pointers;
    for (int i = 0; i < n; ++i) names.push_back(Narrow(wide[i]));
    for (std::string& name : names) pointers.push_back(name.data());
    pointers.push_back(nullptr);
    ::LocalFree(wide);
    return pointers.data();
#else
    (void)argc;
    return argv;
#endif
}

void SecureStandardDescriptors() {
#ifndef _WIN32
    // A descriptor left closed by the parent would be the number the next
    // open gets: the output file would then receive the messages.  What
    // stands in for it must take no write (a write to a closed standard
    // output still fails and is reported) and must not be a file when it is
    // named as one (/dev/stdin, /dev/fd/2): on Linux the root folder opened
    // as a path only, which needs no device node; elsewhere the null device,
    // opened the wrong way round.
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
#endif
    // The C runtime of Windows keeps descriptors 0, 1 and 2 for the standard
    // streams even when the process has none, so a file never gets them.
}

void OpenInput(const char* name, const char* outputName) {
#ifdef _WIN32
    int fd = OpenFile(name, O_RDONLY);
#elif defined(__EMSCRIPTEN__)
    // Node opens a FIFO only once a writer has come, which might be only
    // this run itself: the names are examined before the open.
    inIdentity = IdentifyName(name);
    if (inIdentity.kind == FileKind::fifo) RefuseClashes(IdentifyName(outputName), false);
    int fd = OpenFile(name, O_RDONLY);
#else
    // A FIFO's open would wait for a writer before the file could be
    // examined: the writer might be only this run itself.
    int fd = OpenFile(name, O_RDONLY | O_NONBLOCK);
#endif
    if (fd < 0) FailOn(name, errno);
    // Reading a directory fails on some systems and returns nothing on
    // others; either way it is no input, so say so now.  A file that cannot
    // be examined cannot be told apart from the output either.
    if (!Identify(fd, inIdentity)) CloseAndFailOn(fd, name, errno);
    if (inIdentity.kind == FileKind::directory) CloseAndFailOn(fd, name, EISDIR);
    inFile = fd;
    inName = name;
    // Before the output is opened, so that not even its failure is said
    // into the input.
    RefuseClashes(IdentifyName(outputName), false);
    if (inIdentity.kind == FileKind::regular && !Lock(fd, false, name))
        Fatal("*** Input is in use by another run.");
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
    AwaitWriter(fd, name);
#endif
}

void OpenOutput(const char* name) {
    // Opened without emptying it: it may be the input under another name,
    // and only the opened files tell for sure.  It is emptied only once the
    // list starts (BeginOutput), so a run that never gets there leaves it
    // as it was.
    int fd = OpenFile(name, O_WRONLY | O_CREAT);
    if (fd < 0) FailOn(name, errno);
    if (!Identify(fd, outIdentity)) CloseAndFailOn(fd, name, errno);
    AttachOutput(fd, outIdentity.kind == FileKind::regular);
    outName = name;
    RefuseClashes(outIdentity, true);
    if (outIdentity.kind == FileKind::regular && !Lock(fd, true, name))
        Fatal("*** Output is in use by another run.");
}

void BeginOutput() {
    if (int err = EmptyOutput(); err != 0) FailOn(outName, err);
}

void ResetFiles() {
    inIdentity = outIdentity = {};
    inName = "";
    outName = "";
}

void CloseInput() {
    if (inFile < 0) return;
    ::close(inFile);
    inFile = -1;
}

}  // namespace tolvane::run
