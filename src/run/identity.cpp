#include "run/identity.h"

namespace tolvane::run {

namespace {

bool Equal(const FileIdentity& a, const FileIdentity& b) {
    return a.kind == b.kind && (a.volumeUnknown || b.volumeUnknown || a.device == b.device) &&
           a.inode == b.inode && a.inodeHigh == b.inodeHigh;
}

// Standard output and standard error against one file: the streams that
// are it go off, and the message goes to the other, unless it is taken
// too or is the file `spare` (the output not opened yet).
Refusal StreamsOnto(const FileIdentity& file, bool fifos, const FileIdentity* spare,
                    const Files& files, Clash onStdout, Clash onStderr) {
    const bool out = SameFile(files.streams[0], file, fifos),
               err = SameFile(files.streams[1], file, fifos);
    if (!out && !err) return {};
    const FileIdentity& other = out ? files.streams[1] : files.streams[0];
    const bool otherTaken = (out && err) || (spare != nullptr && SameFile(other, *spare, false));
    const SayOn sayOn = otherTaken ? SayOn::nowhere
                        : out      ? SayOn::standardError
                                   : SayOn::standardOutput;
    return {out ? onStdout : onStderr, out, err, sayOn};
}

}  // namespace

bool SameFile(const FileIdentity& a, const FileIdentity& b, bool fifos) {
    const bool comparable = a.kind == FileKind::regular || a.kind == FileKind::block ||
                            (fifos && a.kind == FileKind::fifo);
    return comparable && Equal(a, b);
}

const char* MessageOf(Clash clash) {
    switch (clash) {
    case Clash::none: return "";
    case Clash::stdoutUnknown: return "stdout: ";
    case Clash::stderrUnknown: return "stderr: ";
    case Clash::inputIsOutput: return "*** Input and output are the same file.";
    case Clash::inputOnStdout: return "*** Input and standard output are the same file.";
    case Clash::inputOnStderr: return "*** Input and standard error are the same file.";
    case Clash::outputOnStdout: return "*** Output and standard output are the same file.";
    case Clash::outputOnStderr: return "*** Output and standard error are the same file.";
    }
    return "";
}

Refusal DecideRefusal(const Files& files) {
    // A stream that cannot be examined is said on the other one.
    if (files.streams[0].kind == FileKind::unknown)
        return {Clash::stdoutUnknown, true, false, SayOn::standardError};
    if (files.streams[1].kind == FileKind::unknown)
        return {Clash::stderrUnknown, false, true, SayOn::standardOutput};
    if (!files.outputOpened) {
        // The input as soon as it is open: not even the output's failure
        // may then be said into it.
        Refusal r = StreamsOnto(files.input, true, &files.output, files, Clash::inputOnStdout,
                                Clash::inputOnStderr);
        if (r.clash != Clash::none) return r;
        // One FIFO under both names: the output's open would make this run
        // the only writer of its own input.
        if (files.input.kind == FileKind::fifo && SameFile(files.output, files.input, true))
            return {Clash::inputIsOutput, false, false, SayOn::standardOutput};
        return {};
    }
    Refusal r = StreamsOnto(files.output, false, nullptr, files, Clash::outputOnStdout,
                            Clash::outputOnStderr);
    if (r.clash != Clash::none) return r;
    if (SameFile(files.output, files.input, true))
        return {Clash::inputIsOutput, false, false, SayOn::standardOutput};
    return {};
}

}  // namespace tolvane::run
