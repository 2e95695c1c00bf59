#include "run/files.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "run/failure.h"
#include "run/identity.h"
#include "run/output.h"
#include "run/reader.h"
#include "run/streams.h"
#include "run/system.h"

namespace tolvane::run {

namespace {

FileIdentity inIdentity, outIdentity;

// A file opened here but not kept: closed, then reported.
[[noreturn]] void CloseAndFailOn(int fd, const char* name, int err) {
    ::close(fd);
    FailOn(name, err);
}

// Acts on the same-file rules (identity.h) for what is known now: the
// streams that are the refused file are switched off, the message is
// said where the decision says, and the run ends with status 1.
void RefuseClashes(const FileIdentity& output, bool outputOpened) {
    Files files{inIdentity, output, outputOpened, {}};
    int unknown[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (sys::Identify(STDOUT_FILENO + i, files.streams[i])) continue;
        unknown[i] = errno;
        files.streams[i].kind = FileKind::unknown;
    }
    const Refusal refusal = DecideRefusal(files);
    if (refusal.clash == Clash::none) return;
    if (refusal.stdoutOff) standardOutput.fd = -1;
    if (refusal.stderrOff) standardError.fd = -1;
    if (refusal.sayOn != SayOn::nowhere) {
        OutStream& said = refusal.sayOn == SayOn::standardOutput ? standardOutput : standardError;
        if (refusal.clash == Clash::stdoutUnknown || refusal.clash == Clash::stderrUnknown)
            PutLine(said, MessageOf(refusal.clash),
                    std::strerror(unknown[refusal.clash == Clash::stdoutUnknown ? 0 : 1]));
        else
            PutLine(said, MessageOf(refusal.clash));
    }
    Exit(1);
}

// True when this run has the file to itself as far as other runs go;
// false when another holds a lock in the way.  A lock call that fails is
// a failed open of the file.
bool LockAgainstOtherRuns(int fd, bool exclusive, const char* name) {
    switch (sys::LockFile(fd, exclusive)) {
    case sys::Lock::taken: return true;
    case sys::Lock::held: return false;
    case sys::Lock::failed: break;
    }
    FailOn(name, errno);
}

}  // namespace

void OpenInput(const char* name, const char* outputName) {
    if (sys::fifoOpenWaits) {
        // Where the open of a FIFO waits for its writer, which might be
        // only this run itself, the names are examined before the open.
        inIdentity = sys::IdentifyName(name);
        if (inIdentity.kind == FileKind::fifo) RefuseClashes(sys::IdentifyName(outputName), false);
    }
    int fd = sys::OpenInputFile(name);
    if (fd < 0) FailOn(name, errno);
    // Reading a directory fails on some systems and returns nothing on
    // others; either way it is no input, so say so now.  A file that cannot
    // be examined cannot be told apart from the output either.
    if (!sys::Identify(fd, inIdentity)) CloseAndFailOn(fd, name, errno);
    if (inIdentity.kind == FileKind::directory) CloseAndFailOn(fd, name, EISDIR);
    inFile = fd;
    inName = name;
    // Before the output is opened, so that not even its failure is said
    // into the input.
    RefuseClashes(sys::IdentifyName(outputName), false);
    if (inIdentity.kind == FileKind::regular && !LockAgainstOtherRuns(fd, false, name))
        Fatal("*** Input is in use by another run.");
    if (int err = sys::AwaitWriter(fd, inIdentity.kind); err != 0) FailOn(name, err);
}

void OpenOutput(const char* name) {
    // A standard stream that is the output is refused before the open too:
    // where the open fails (on Windows, when cmd holds the file open for
    // the redirection onto it), that failure must not be said into it.
    RefuseClashes(sys::IdentifyName(name), true);
    // Opened without emptying it: it may be the input under another name,
    // and only the opened files tell for sure.  It is emptied only once the
    // list starts (BeginOutput), so a run that never gets there leaves it
    // as it was.
    int fd = sys::OpenOutputFile(name);
    if (fd < 0) FailOn(name, errno);
    if (!sys::Identify(fd, outIdentity)) CloseAndFailOn(fd, name, errno);
    AttachOutput(fd, outIdentity.kind == FileKind::regular);
    outName = name;
    RefuseClashes(outIdentity, true);
    if (outIdentity.kind == FileKind::regular && !LockAgainstOtherRuns(fd, true, name))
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
