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

}  // namespace

void OpenInput(const char* name) {
    int fd;
    do fd = ::open(name, O_RDONLY | O_BINARY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) FailOn(name, errno);
    // Reading a directory fails on some systems and returns nothing on
    // others; either way it is no input, so say so now.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        FailOn(name, EISDIR);
    }
    inFile = fd;
    inName = name;
}

#ifdef _WIN32

// Windows has no inode numbers in stat; a file is known by its volume and
// its file index.
bool IsInputFile(const char* name) {
    HANDLE out = ::CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = ::GetFileType(out) == FILE_TYPE_DISK &&
                ::GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(inFile)), &a) &&
                ::GetFileInformationByHandle(out, &b) && (b.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                a.nFileIndexLow == b.nFileIndexLow;
    ::CloseHandle(out);
    return same;
}

#else

bool IsInputFile(const char* name) {
    struct stat in, out;
    if (::stat(name, &out) != 0 || !S_ISREG(out.st_mode)) return false;
    return ::fstat(inFile, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

#endif

void OpenOutput(const char* name) {
    int fd;
    do fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_BINARY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) FailOn(name, errno);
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
    if (standardOutput.error != 0) {
        int err = standardOutput.error;
        standardOutput.error = 0;
        Put(standardError, "stdout: ");
        PutLine(standardError, std::strerror(err));
        status = 1;
    }
    std::exit(status);
}

}  // namespace tolvane::run
