#include "run/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/file.h>
#endif

#include "run/failure.h"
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

// What makes a file the same file as another.  Only files whose bytes the
// program could destroy are compared: a regular file by its device and
// inode, a block device by its device number (two names of one disk are one
// disk).  Any other kind is never the same (a character device such as
// /dev/null may be both input and output).  A directory is told apart, as
// no file to read or write.
enum class FileKind : unsigned char { other, directory, regular, block, fifo };

struct FileIdentity {
    FileKind kind = FileKind::other;
#ifdef _WIN32
    DWORD volume = 0, indexHigh = 0, indexLow = 0;
#else
    dev_t device = 0;
    ino_t inode = 0;
#endif
    bool operator==(const FileIdentity&) const = default;
    bool SameFileAs(const FileIdentity& other) const {
        return (kind == FileKind::regular || kind == FileKind::block) && *this == other;
    }
};

FileIdentity inIdentity, outIdentity;

#ifdef _WIN32

// Windows has no inode numbers in stat; a file is known by its volume and
// its file index.
bool Identify(int fd, FileIdentity& id) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        id = {};
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        errno = ErrnoOf(::GetLastError());
        return false;
    }
    const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    id = {directory ? FileKind::directory : FileKind::regular, info.dwVolumeSerialNumber, info.nFileIndexHigh,
          info.nFileIndexLow};
    return true;
}

// Windows has no FIFOs, and a file is known by its handle alone: a name
// that is not opened is no file that could clash.
FileIdentity IdentifyName(const char*) { return {}; }

#else

FileIdentity IdentityOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return {FileKind::regular, st.st_dev, st.st_ino};
    if (S_ISBLK(st.st_mode)) return {FileKind::block, st.st_rdev, 0};
    if (S_ISFIFO(st.st_mode)) return {FileKind::fifo, st.st_dev, st.st_ino};
    return {S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other};
}

bool Identify(int fd, FileIdentity& id) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    id = IdentityOf(st);
    return true;
}

// The file a name stands for now, before it is opened; a name that cannot
// be examined is no file that could clash (its open will say why).
FileIdentity IdentifyName(const char* name) {
    struct stat st;
    return ::stat(name, &st) == 0 ? IdentityOf(st) : FileIdentity{};
}

#endif

// Standard output and standard error as files.
void IdentifyStreams(FileIdentity (&streams)[2]) {
    for (int i = 0; i < 2; ++i)
        if (!Identify(STDOUT_FILENO + i, streams[i])) streams[i] = {};
}

// Refuses, exit 1, when standard output or standard error is `file`, which
// they would overwrite or feed the messages into.  Every stream that is
// `file` is switched off first, so that nothing at all reaches it, the
// exit's own report included.  The message is said on the other stream,
// unless that one is `file` too or the file named `spare` (the output
// still to be opened, while the input is checked; nullptr for none).
void RefuseStreamsOnto(const FileIdentity& file, const char* spare, const char* onStdout, const char* onStderr) {
    FileIdentity streams[2];
    IdentifyStreams(streams);
    const bool outClashes = streams[0].SameFileAs(file), errClashes = streams[1].SameFileAs(file);
    if (!outClashes && !errClashes) return;
    const int other = outClashes ? 1 : 0;
    const bool otherTaken =
        (outClashes && errClashes) || (spare != nullptr && streams[other].SameFileAs(IdentifyName(spare)));
    if (outClashes) standardOutput.fd = -1;
    if (errClashes) standardError.fd = -1;
    if (!otherTaken) PutLine(other == 1 ? standardError : standardOutput, outClashes ? onStdout : onStderr);
    Exit(1);
}

// A lock that no other run can hold at the same time: held to exit, it
// keeps two runs from writing one output at once.  Where the file system
// has no locks, the run goes on without one.
void LockOutput(int fd) {
#ifdef _WIN32
    // One byte far past any end of the file, so that readers of the rows
    // are not blocked by it (Windows' locks are mandatory).
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return;
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) Fatal("*** Output is in use by another run.");
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION || error == ERROR_INVALID_PARAMETER) return;
    errno = ErrnoOf(error);
#else
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r == 0) return;
    if (errno == EWOULDBLOCK) Fatal("*** Output is in use by another run.");
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return;
#endif
    FailOn(outName, errno);
}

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
    // One FIFO under both names: its open for reading would wait for ever
    // for a writer that only this run could be.
    const FileIdentity namedIn = IdentifyName(name);
    if (namedIn.kind == FileKind::fifo && IdentifyName(outputName) == namedIn)
        Fatal("*** Input and output are the same file.");
    int fd = OpenFile(name, O_RDONLY);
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
    RefuseStreamsOnto(inIdentity, outputName, "*** Input and standard output are the same file.",
                      "*** Input and standard error are the same file.");
}

void OpenOutput(const char* name) {
    // Opened without emptying it: it may be the input under another name,
    // and only the opened files tell for sure.  It is emptied only once the
    // list starts (EmptyOutput), so a run that never gets there leaves it
    // as it was.
    int fd = OpenFile(name, O_WRONLY | O_CREAT);
    if (fd < 0) FailOn(name, errno);
    if (!Identify(fd, outIdentity)) CloseAndFailOn(fd, name, errno);
    Attach(outFile, fd);
    outName = name;
    outIsRegular = outIdentity.kind == FileKind::regular;
    RefuseStreamsOnto(outIdentity, nullptr, "*** Output and standard output are the same file.",
                      "*** Output and standard error are the same file.");
    if (outIdentity.SameFileAs(inIdentity)) Fatal("*** Input and output are the same file.");
    if (outIsRegular) LockOutput(fd);
}

void EmptyOutput() {
    // Nothing has been written to it yet, so cutting it back empties it.
    if (outIsRegular && !CutBack(outFile)) FailOn(outName, errno);
}

void CloseInput() {
    if (inFile < 0) return;
    ::close(inFile);
    inFile = -1;
}

}  // namespace tolvane::run
