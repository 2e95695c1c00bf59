// The calls the program makes of its operating system, one file a system:
// system_posix.cpp (Linux and the other Unix systems), system_windows.cpp
// and system_wasm.cpp (the WebAssembly build, on Node.js or in a browser).
// The rules that use them (which file may be opened, when the output is
// cut back, what a failure means) are files.cpp's, output.cpp's and
// failure.cpp's, the same on every system.  A call that fails leaves its
// reason in errno.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/identity.h"

namespace tolvane::run::sys {

// Before anything else: the standard descriptors made sure to be open (a
// closed one gets a stand-in that takes no read or write, so that no file
// the program opens takes its number; exits with status 1, said on an
// open one, if that cannot be done), a reader of standard output that
// leaves and a write past the file-size limit made failed writes instead
// of deaths, the standard streams written byte for byte.
void PrepareProcess();

// The command line with the file names as the program keeps them: on
// Windows the full Unicode names in UTF-8, elsewhere as given.
char** Arguments(int argc, char** argv);

// The input, read only, opened without waiting for a FIFO's writer where
// the system can (`fifoOpenWaits` is false there); the output, write only,
// created if it is absent, never emptied.  A descriptor, or -1.
int OpenInputFile(const char* name);
int OpenOutputFile(const char* name);
extern const bool fifoOpenWaits;

// What the file open on `fd` is (false when it cannot be examined), and
// what `name` stands for now, without opening it for reading or writing
// (a name that cannot be examined is no file that could clash: its open
// will say why).
bool Identify(int fd, FileIdentity& id);
FileIdentity IdentifyName(const char* name);

// From here on the input, opened without waiting, is read as any file: a
// FIFO is waited on until its first writer has come.  0, or the reason.
int AwaitWriter(int fd, FileKind kind);

// The locks that keep two runs (or a run and another program) from one
// file at once, held to exit and taken without waiting: shared for the
// input, exclusive for the output.  A kind of lock the file system does not
// have is gone on without (taken); `held` when another holds one in the
// way; `failed` with errno set.
enum class Lock { taken, held, failed };
Lock LockFile(int fd, bool exclusive);

// The output cut to `size` bytes; safe in a signal handler.
bool CutTo(int fd, std::uint64_t size);

// A descriptor that reads the file open for writing on `fd` (that file,
// whatever its name is now), or -1 where the system gives none; and up to
// `n` bytes of it at `offset`: how many were read, or -1.
int ReadBack(int fd);
long long ReadAt(int fd, char* p, std::size_t n, std::uint64_t offset);

// A failure that the file system reports only at close (network and FUSE
// file systems), found on a duplicate of `fd` while `fd` stays open: 0, or
// the reason.  0 where a duplicate cannot be closed apart from `fd`.
int FailureAtClose(int fd);

// From here on an ending of the run from outside (INT, TERM or HUP on
// POSIX, except those the parent left ignored; Ctrl-C, Ctrl-Break or the
// console closed on Windows) first calls `cutBack`, then ends the process
// as that ending would have.  While endings are held, an ending waits.
void CatchEndings(void (*cutBack)());
void HoldEndings(bool hold);

// One write of up to `n` bytes: how many went out (a write cut short at a
// full disk or a file-size limit says so by its count), or -1.
long long WriteSome(int fd, const char* p, std::size_t n);

// Waits until a standard stream the parent left in non-blocking mode can
// take more: 0, or the reason it cannot.
int AwaitRoom(int fd);

}  // namespace tolvane::run::sys
