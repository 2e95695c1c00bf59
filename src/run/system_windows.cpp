// The program's system calls on Windows: files by their full Unicode
// names, known by volume and 128-bit file id, locked with LockFileEx; the
// console's Ctrl-C, Ctrl-Break and close as the endings.

#include <fcntl.h>
#include <io.h>
#include <windows.h>  // before shellapi.h, which needs its types
#include <shellapi.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "run/system.h"

namespace tolvane::run::sys {

namespace {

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
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            errno = EISDIR;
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
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    default: return EIO;
    }
}

// Windows has no inode numbers in stat; a file is known by its volume and
// its 128-bit file id.  Wine gives the id but volume 0 for a handle the
// Unix shell redirected, and no other information about it.
bool IdentifyHandle(HANDLE h, FileIdentity& id) {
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
    id = {FileKind::regular, info.VolumeSerialNumber, halves[0], halves[1],
          info.VolumeSerialNumber == 0};
    FILE_BASIC_INFO basic;
    if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        id.kind = FileKind::directory;
    return true;
}

// Held while the output's flush writes and counts its bytes, and by the
// console handler (which runs on a thread of its own) around its cut-back.
SRWLOCK endingsHeld = SRWLOCK_INIT;
void (*onEnding)() = nullptr;

// Ctrl-C, Ctrl-Break, the console closed, the user logging off: the
// output cut back once the list has started, then the end Windows gives
// a program that Ctrl-C ends, a failure status (not the 0 that Wine gives
// a console program without a handler).  A parent that ignores Ctrl-C
// keeps it from reaching this.
BOOL WINAPI OnConsoleEnding(DWORD) {
    ::AcquireSRWLockExclusive(&endingsHeld);
    if (onEnding != nullptr) onEnding();
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void PrepareProcess() {
    // The program writes its own CR LF line ends; a text-mode stream would
    // make them CR CR LF.  The C runtime keeps descriptors 0, 1 and 2 for
    // the standard streams even when the process has none, so a file never
    // gets them.
    ::_setmode(1, _O_BINARY);
    ::_setmode(2, _O_BINARY);
    ::SetConsoleCtrlHandler(OnConsoleEnding, TRUE);
}

char** Arguments(int argc, char** argv) {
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
}

int OpenInputFile(const char* name) { return OpenFile(name, O_RDONLY); }
int OpenOutputFile(const char* name) { return OpenFile(name, O_WRONLY | O_CREAT); }
const bool fifoOpenWaits = false;  // Windows has no FIFOs

bool Identify(int fd, FileIdentity& id) {
    return IdentifyHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), id);
}

// Opened for its attributes only and shared every way, so that neither a
// program that holds the file (cmd, for a redirection onto it) nor this
// look keeps anyone from it.  The device names (\\.\) are not looked at:
// opening a pipe there would take one of its connections.
FileIdentity IdentifyName(const char* name) {
    const std::wstring wide = Widen(name);
    if (wide.rfind(L"\\\\.\\", 0) == 0 || wide.rfind(L"//./", 0) == 0) return {};
    HANDLE h = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    FileIdentity id;
    if (!IdentifyHandle(h, id)) id = {};
    ::CloseHandle(h);
    return id;
}

int AwaitWriter(int, FileKind) { return 0; }

// The byte past any end that the POSIX builds lock, with LockFileEx.
Lock LockFile(int fd, bool exclusive) {
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    const DWORD how = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (::LockFileEx(h, how, 0, 1, 0, &at)) return Lock::taken;
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return Lock::held;
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
        error == ERROR_INVALID_PARAMETER)
        return Lock::taken;
    errno = ErrnoOf(error);
    return Lock::failed;
}

bool CutTo(int fd, std::uint64_t size) { return ::_chsize_s(fd, static_cast<__int64>(size)) == 0; }

// A failure at close is never found before it, so nothing is read back.
int ReadBack(int) { return -1; }
long long ReadAt(int, char*, std::size_t, std::uint64_t) { return -1; }

// A handle's duplicate closes nothing of the file.
int FailureAtClose(int) { return 0; }

void CatchEndings(void (*cutBack)()) {
    ::AcquireSRWLockExclusive(&endingsHeld);
    onEnding = cutBack;
    ::ReleaseSRWLockExclusive(&endingsHeld);
}

void HoldEndings(bool hold) {
    if (hold)
        ::AcquireSRWLockExclusive(&endingsHeld);
    else
        ::ReleaseSRWLockExclusive(&endingsHeld);
}

// Through the handle: the C runtime's write says only that a write cut
// short failed, not how much of it reached the file (Wine writes up to a
// file-size limit, then fails the rest).
long long WriteSome(int fd, const char* p, std::size_t n) {
    DWORD done = 0;
    const DWORD asked = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (::WriteFile(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), p, asked, &done, nullptr))
        return done;
    errno = ErrnoOf(::GetLastError());
    return -1;
}

// Windows' standard streams have no non-blocking mode to wait out.
int AwaitRoom(int) { return EAGAIN; }

}  // namespace tolvane::run::sys
