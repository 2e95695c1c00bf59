// The same-file rules as one table: identities in, the refusal out, with
// no file and no process.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "run/identity.h"

using namespace tolvane::run;

namespace {

// Both share the 1, so the third value alone, 10 against 11, makes them two files.
const FileIdentity regularA{FileKind::regular, 1, 10}, regularB{FileKind::regular, 1, 11};
// Repeats regularA's 10 under another second value, 2 for 1, so a compare that looked at the inode
// alone would wrongly report a clash.
const FileIdentity sameInodeOtherDisk{FileKind::regular, 2, 10};
// The table expects a FIFO to match itself when it is the input or both files, but not when the
// output, once open, is also standard output.
const FileIdentity fifoA{FileKind::fifo, 1, 20}, fifoB{FileKind::fifo, 1, 21};
const FileIdentity disk{FileKind::block, 0x0801, 0};
// Holds the same values as terminal, and the table still expects no clash between equal identities
// of kind other; otherwise two streams on one terminal, or the null device used twice, would be
// refused.
const FileIdentity nullDevice{FileKind::other, 0, 0};
const FileIdentity terminal{FileKind::other, 0, 0};
// Stands as input and as standard output in one row, which expects no refusal although the two are
// equal.
const FileIdentity folder{FileKind::directory, 0, 0};
// Windows' 128-bit file ids: the same low half, another high one.
const FileIdentity windowsA{FileKind::regular, 7, 10, 1}, windowsB{FileKind::regular, 7, 10, 2};
// The second value is 0 here against 7 in windowsA and windowsB, and the closing true marks the
// volume as unknown. A match can then rest only on the id's two halves: 10 and 2 fit windowsB,
// while 10 and 1 do not.
const FileIdentity windowsAOnStream{FileKind::regular, 0, 10, 1, true}, windowsBOnStream{FileKind::regular, 0, 10, 2, true};
// Expected to be refused on either stream, even though it equals none of the other identities.
const FileIdentity unknown{FileKind::unknown, 0, 0};
// Short names for the last field of a wanted Refusal, the stream that can still carry the message:
// a clash on standard output is told on standard error and the other way round.
constexpr SayOn nowhere = SayOn::nowhere, out = SayOn::standardOutput, err = SayOn::standardError;

// One row of the table; the name also becomes part of the test's name, so two rows must not have
// names that differ only in spaces or punctuation.
struct Case {
    const char* name;
    // In order: the input, the output, whether the output is open yet, then standard output and
    // standard error as a pair.
    Files files;
    // The clash, whether standard output and standard error are to be turned off, and where to say
    // it; an empty {} means no refusal.
    Refusal want;
};

// Where several rules fit, the row fixes which one wins. With regularA as input, opened output and
// standard output, the answer is outputOnStdout, not inputIsOutput. With the input on both streams
// it is inputOnStdout, yet both off flags are set and nothing is said.
const Case cases[] = {
    {"nothing clashes", {regularA, regularB, true, {terminal, terminal}}, {}},
    {"nothing clashes before the output is open", {regularA, regularB, false, {terminal, terminal}}, {}},
    // The input against the streams, before the output is opened.
    {"input as standard output", {regularA, regularB, false, {regularA, terminal}},
     {Clash::inputOnStdout, true, false, err}},
    {"input as standard error", {regularA, regularB, false, {terminal, regularA}},
     {Clash::inputOnStderr, false, true, out}},
    {"input as both streams: said nowhere", {regularA, regularB, false, {regularA, regularA}},
     {Clash::inputOnStdout, true, true, nowhere}},
    {"input as standard output, standard error the output's name: said nowhere",
     {regularA, regularB, false, {regularA, regularB}}, {Clash::inputOnStdout, true, false, nowhere}},
    {"input as standard error, standard output the output's name: said nowhere",
     {regularA, regularB, false, {regularB, regularA}}, {Clash::inputOnStderr, false, true, nowhere}},
    {"one disk as input and standard output", {disk, regularB, false, {disk, terminal}},
     {Clash::inputOnStdout, true, false, err}},
    {"a FIFO input as standard output", {fifoA, regularB, false, {fifoA, terminal}},
     {Clash::inputOnStdout, true, false, err}},
    {"a FIFO input as standard error", {fifoA, regularB, false, {terminal, fifoA}},
     {Clash::inputOnStderr, false, true, out}},
    {"another FIFO as standard output", {fifoA, regularB, false, {fifoB, terminal}}, {}},
    {"one FIFO named as both files", {fifoA, fifoA, false, {terminal, terminal}}, {Clash::inputIsOutput, false, false, out}},
    {"two FIFOs as the two files", {fifoA, fifoB, false, {terminal, terminal}}, {}},
    {"the same inode on another disk", {regularA, regularB, false, {sameInodeOtherDisk, terminal}}, {}},
    {"the null device as input and standard output", {nullDevice, regularB, false, {nullDevice, nullDevice}}, {}},
    {"a folder is never the same file", {folder, regularB, false, {folder, terminal}}, {}},
    // The output once opened.
    {"output as standard output", {regularA, regularB, true, {regularB, terminal}},
     {Clash::outputOnStdout, true, false, err}},
    {"output as standard error", {regularA, regularB, true, {terminal, regularB}},
     {Clash::outputOnStderr, false, true, out}},
    {"output as both streams", {regularA, regularB, true, {regularB, regularB}}, {Clash::outputOnStdout, true, true, nowhere}},
    {"a FIFO output as standard output: pipes are not checked", {regularA, fifoB, true, {fifoB, terminal}}, {}},
    {"output is the input", {regularA, regularA, true, {terminal, terminal}}, {Clash::inputIsOutput, false, false, out}},
    {"output is the input's disk", {disk, disk, true, {terminal, terminal}}, {Clash::inputIsOutput, false, false, out}},
    {"output is the input's FIFO", {fifoA, fifoA, true, {terminal, terminal}}, {Clash::inputIsOutput, false, false, out}},
    {"the null device as both files", {nullDevice, nullDevice, true, {terminal, terminal}}, {}},
    {"the streams are checked before the files", {regularA, regularA, true, {regularA, terminal}},
     {Clash::outputOnStdout, true, false, err}},
    // Windows ids that differ only in their high 64 bits are two files,
    // also where a stream's volume is unknown (compared by the id alone).
    {"Windows ids apart in their high half", {windowsA, windowsB, true, {terminal, terminal}}, {}},
    {"a stream's Windows id apart in its high half", {windowsA, windowsB, true, {windowsAOnStream, terminal}},
     {}},
    {"a stream with the output's Windows id, its volume unknown",
     {windowsA, windowsB, true, {windowsBOnStream, terminal}}, {Clash::outputOnStdout, true, false, err}},
    // Streams that cannot be examined cannot be told apart from the files.
    {"standard output cannot be examined", {regularA, regularB, false, {unknown, terminal}},
     {Clash::stdoutUnknown, true, false, err}},
    {"standard error cannot be examined", {regularA, regularB, true, {terminal, unknown}},
     {Clash::stderrUnknown, false, true, out}},
};

// Needs no set-up or shared state, since DecideRefusal gets all it judges in the row's Files
// value.
class Decision : public testing::TestWithParam<Case> {};

// Runs once per row and checks each field with EXPECT, so one wrong field does not hide the
// others.
TEST_P(Decision, Case) {
    const Case& c = GetParam();
    const Refusal got = DecideRefusal(c.files);
    // The casts let a failure print plain numbers; the message text adds which clash was decided.
    EXPECT_EQ(static_cast<int>(got.clash), static_cast<int>(c.want.clash)) << MessageOf(got.clash);
    EXPECT_EQ(got.stdoutOff, c.want.stdoutOff);
    EXPECT_EQ(got.stderrOff, c.want.stderrOff);
    EXPECT_EQ(static_cast<int>(got.sayOn), static_cast<int>(c.want.sayOn));
}

// GoogleTest takes only letters, digits and underscores in a parameter's name: "output is the
// input's disk" becomes output_is_the_input_s_disk.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    // Works on a copy of the row's text; the cast in the loop matters because isalnum is undefined
    // for negative char values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(SameFile, Decision, testing::ValuesIn(cases), CaseName);

}  // namespace
