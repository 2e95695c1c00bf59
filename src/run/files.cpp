#include "run/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run/reader.h"
#include "run/streams.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace tolvane::run {

namespace {

const char* outName = nullptr;

[[noreturn]] void FailOn(const char* name, int err) {
    ReportError(name, err);
    Exit(1);
}

// The same for a file opened here but not kept.
[[noreturn]] void CloseAndFailOn(int fd, const char* name, int err) {
    ::close(fd);
    FailOn(name, err);
}

int OpenRetrying(const char* name, int flags) {
    int fd;
    do fd = ::open(name, flags | O_BINARY, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// What makes a file the same file as another: only a regular file is ever
// the same (a device such as /dev/null may be both input and output).
struct FileIdentity {
    bool regular = false;
#ifdef _WIN32
    DWORD volume = 0, indexHigh = 0, indexLow = 0;
#else
    dev_t device = 0;
    ino_t inode = 0;
#endif
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity inIdentity;

#ifdef _WIN32

// Windows has no inode numbers in stat; a file is known by its volume and
// its file index.
bool Identify(int fd, FileIdentity& id, bool& directory) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    directory = false;
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        id = {};
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        errno = EACCES;
        return false;
    }
    directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    id = {!directory, info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

int Truncate(int fd) { return ::_chsize_s(fd, 0) == 0 ? 0 : -1; }

#else

bool Identify(int fd, FileIdentity& id, bool& directory) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    directory = S_ISDIR(st.st_mode);
    id = {S_ISREG(st.st_mode), st.st_dev, st.st_ino};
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

void SecureStandardDescriptors() {
#ifndef _WIN32
    // A descriptor left closed by the parent would be the number the next
    // open gets: the output file would then receive the messages.  The null
    // device is opened the wrong way round, so that a write to a closed
    // standard output still fails and is reported.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int null = OpenRetrying("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (null != fd && (null < 0 || ::dup2(null, fd) != fd)) std::_Exit(1);
        if (null != fd) ::close(null);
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
    bool directory;
    if (!Identify(fd, inIdentity, directory)) CloseAndFailOn(fd, name, errno);
    if (directory) CloseAndFailOn(fd, name, EISDIR);
    inFile = fd;
    inName = name;
}

void OpenOutput(const char* name) {
    // Opened without emptying it: it may be the input under another name,
    // and only the opened files tell for sure.
    int fd = OpenRetrying(name, O_WRONLY | O_CREAT);
    if (fd < 0) FailOn(name, errno);
    FileIdentity id;
    bool directory;
    if (!Identify(fd, id, directory)) CloseAndFailOn(fd, name, errno);
    if (id.regular && id == inIdentity) {
        ::close(fd);
        PutLine(standardOutput, "*** Input and output are the same file.");
        Exit(1);
    }
    if (id.regular && Truncate(fd) != 0) CloseAndFailOn(fd, name, errno);
    outFile.fd = fd;
    outFile.used = 0;
    outFile.error = 0;
    outFile.fatalName = name;
    outName = name;
}

void CloseInput() {
    if (inFile < 0) return;
    ::close(inFile);
    inFile = -1;
}

void CloseOutput() {
    if (outFile.fd < 0) return;
    Flush(outFile);  // exits on a failed write
    int fd = outFile.fd;
    outFile.fd = -1;
    outFile.fatalName = nullptr;
    // A write the system had accepted can still fail here (a full disk
    // behind a network file system, for one).
    if (::close(fd) != 0 && errno != EINTR) FailOn(outName, errno);
}

void Exit(int status) {
    CloseOutput();
    Flush(standardOutput);
    int err = standardOutput.error;
    if (err != 0) {
        standardOutput.error = 0;
        // A reader that left (grep -q, head) wanted no more: not worth a
        // message, but the messages were not all delivered.
        if (err != EPIPE) {
            Put(standardError, "stdout: ");
            PutLine(standardError, std::strerror(err));
        }
        status = 1;
    }
    std::exit(status);
}

}  // namespace tolvane::run
