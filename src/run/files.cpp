#include "run/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

int OpenRetrying(const char* name, int flags) {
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

int OpenRetrying(const char* name, int flags) {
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
enum class FileKind : unsigned char { other, directory, regular, block };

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

int Truncate(int fd) { return ::_chsize_s(fd, 0) == 0 ? 0 : -1; }

#else

bool Identify(int fd, FileIdentity& id) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (S_ISREG(st.st_mode))
        id = {FileKind::regular, st.st_dev, st.st_ino};
    else if (S_ISBLK(st.st_mode))
        id = {FileKind::block, st.st_rdev, 0};
    else
        id = {S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other};
    return true;
}

int Truncate(int fd) {
    int r;
    do r = ::ftruncate(fd, 0);
    while (r != 0 && errno == EINTR);
    return r;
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
        int got = OpenRetrying(standIn, flags);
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

void OpenInput(const char* name) {
    int fd = OpenRetrying(name, O_RDONLY);
    if (fd < 0) FailOn(name, errno);
    // Reading a directory fails on some systems and returns nothing on
    // others; either way it is no input, so say so now.  A file that cannot
    // be examined cannot be told apart from the output either.
    if (!Identify(fd, inIdentity)) CloseAndFailOn(fd, name, errno);
    if (inIdentity.kind == FileKind::directory) CloseAndFailOn(fd, name, EISDIR);
    inFile = fd;
    inName = name;
}

void OpenOutput(const char* name) {
    // Opened without emptying it: it may be the input under another name,
    // and only the opened files tell for sure.  It is emptied only once the
    // list starts (EmptyOutput), so a run that never gets there leaves it
    // as it was.
    int fd = OpenRetrying(name, O_WRONLY | O_CREAT);
    if (fd < 0) FailOn(name, errno);
    if (!Identify(fd, outIdentity)) CloseAndFailOn(fd, name, errno);
    Attach(outFile, fd);
    outName = name;
}

void RefuseSameFiles() {
    // Standard output or error redirected onto one of the files would
    // overwrite rows or feed the messages back into the input.  Checked
    // first, so that no message below lands in such a file.
    FileIdentity streams[2];
    for (int i = 0; i < 2; ++i)
        if (!Identify(STDOUT_FILENO + i, streams[i]) || streams[i].kind != FileKind::regular) streams[i] = {};
    const bool outIn = streams[0].SameFileAs(inIdentity), outOut = streams[0].SameFileAs(outIdentity);
    const bool errIn = streams[1].SameFileAs(inIdentity), errOut = streams[1].SameFileAs(outIdentity);
    const bool stdoutClashes = outIn || outOut, stderrClashes = errIn || errOut;
    if (stdoutClashes || stderrClashes) {
        const char* clash = outIn    ? "*** Input and standard output are the same file."
                            : outOut ? "*** Output and standard output are the same file."
                            : errIn  ? "*** Input and standard error are the same file."
                                     : "*** Output and standard error are the same file.";
        // Said on the stream that is not one of the files, if there is one.
        if (!stdoutClashes)
            PutLine(standardOutput, clash);
        else if (!stderrClashes)
            PutLine(standardError, clash);
        if (stdoutClashes) standardOutput.fd = -1;
        Exit(1);
    }
    if (outIdentity.SameFileAs(inIdentity)) Fatal("*** Input and output are the same file.");
}

void EmptyOutput() {
    if (outIdentity.kind == FileKind::regular && Truncate(outFile.fd) != 0) FailOn(outName, errno);
}

void CloseInput() {
    if (inFile < 0) return;
    ::close(inFile);
    inFile = -1;
}

}  // namespace tolvane::run
