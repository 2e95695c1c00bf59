// When two files are the same file, and which refusal that makes: the
// program's one rule for it, with no system call in it.  files.cpp finds
// the identities and acts on the decision.
#pragma once

#include <cstdint>

namespace tolvane::run {

// What a file is, as far as its clashes go.  `unknown` is a standard
// stream that could not be examined, which cannot be told apart from any
// file.
enum class FileKind : unsigned char { other, directory, regular, block, fifo, unknown };

// A file as the system knows it: a regular file or a FIFO by its device
// and inode (on Windows its volume and 128-bit file id), a block device by
// its device number (two names of one disk are one disk).  Other kinds
// carry no number: a character device such as /dev/null may be both input
// and output.
struct FileIdentity {
    FileKind kind = FileKind::other;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t inodeHigh = 0;  // Windows' file ids have 128 bits
    // Windows gives volume 0 for a stream the Unix shell redirected under
    // Wine; such a stream is known by its file id alone.
    bool volumeUnknown = false;
};

// The same file: a regular file or a block device, and with `fifos` a FIFO
// too (reading a FIFO the program itself writes would wait for ever).
bool SameFile(const FileIdentity& a, const FileIdentity& b, bool fifos);

// The refusals, each with its one message (said by files.cpp); the two
// `unknown` ones are said as "stdout: reason" or "stderr: reason".
enum class Clash : unsigned char {
    none,
    stdoutUnknown,
    stderrUnknown,
    inputIsOutput,
    inputOnStdout,
    inputOnStderr,
    outputOnStdout,
    outputOnStderr,
};
const char* MessageOf(Clash clash);

// What files.cpp knows when it checks: the opened input, the output (the
// opened one, or before it is opened what its name stands for now), and
// standard output and standard error.
struct Files {
    FileIdentity input;
    FileIdentity output;
    bool outputOpened = false;
    FileIdentity streams[2];
};

// Where a refusal is said: on the standard stream that is not refused,
// or nowhere when both are taken.
enum class SayOn : unsigned char { nowhere, standardOutput, standardError };

// The refusal that applies, the standard streams to switch off (they are
// the refused file: nothing more may reach them), and where it is said.
// Before the output is opened only the input is checked, the output's name
// only where it matters: as a FIFO that is the input, or as the file that
// the stream left over for the message would write into.
struct Refusal {
    Clash clash = Clash::none;
    bool stdoutOff = false, stderrOff = false;
    SayOn sayOn = SayOn::nowhere;
};
Refusal DecideRefusal(const Files& files);

}  // namespace tolvane::run
