// The line reader on its own: how bytes become lines, at every block size.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/reader.h"
#include "run/streams.h"
#include "run_program.h"

using namespace tolvane::run;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

struct Lines {
    std::vector<std::string> lines;
    std::int64_t lineNumber;
};

// The reader at its start-up state, reading `bytes` from a file.
class ReaderOn {
public:
    explicit ReaderOn(const std::string& bytes, std::size_t blockSize = defaultBlockSize) {
        WriteFile(dir_ / "in", bytes);
        ResetReader();
        SetBlockSize(blockSize);
        inFile = ::open((dir_ / "in").c_str(), O_RDONLY);
    }
    ~ReaderOn() { ::close(inFile); }

private:
    TempDir dir_;
};

// Reads `bytes` to the end, `blockSize` bytes per read.
Lines ReadAll(const std::string& bytes, std::size_t blockSize) {
    ReaderOn in(bytes, blockSize);
    Lines result;
    while (!AtEndOfInput()) {
        int length = FillBuffer();
        if (length == 0) break;
        EXPECT_EQ(std::string(line).size(), static_cast<std::size_t>(length));
        result.lines.emplace_back(line, static_cast<std::size_t>(length));
    }
    EXPECT_EQ(FillBuffer(), 0) << "a call after the end returns 0";
    result.lineNumber = lineNumber;
    return result;
}

const std::string x254(254, 'x');

struct ReaderCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
    std::int64_t lineNumber;
};

const ReaderCase readerCases[] = {
    {"crlf", "a\r\nbc\r\n", {"a", "bc"}, 2},
    {"lf", "a\nbc\n", {"a", "bc"}, 2},
    {"stray cr is dropped, not a line end", "abc\rdef\n", {"abcdef"}, 1},
    {"cr as the last byte", "abc\r", {"abc"}, 1},
    {"blank lines are counted", "\n\r\n\nabc\n", {"abc"}, 4},
    {"last line without lf", "ab\ncd", {"ab", "cd"}, 2},
    {"ctrl-z ends the input", std::string("ab\ncd\x1a" "ef\ngh\n"), {"ab", "cd"}, 2},
    {"ctrl-z first", std::string("\x1a" "ab\n"), {}, 0},
    {"empty input", "", {}, 0},
    {"only crs", "\r\r\r\r", {}, 0},
    {"line of blanks is a line", "  \t \n", {"  \t "}, 1},
    {"300 characters", std::string(300, 'y') + "\n", {std::string(254, 'y'), std::string(46, 'y')}, 2},
    {"254 characters and lf", x254 + "\nz\n", {x254, "z"}, 3},
    {"254 characters, cr lf", x254 + "\r\nz\n", {x254, "z"}, 3},
    {"254 characters at the end", x254, {x254}, 1},
    {"254 characters and a last cr", x254 + "\r", {x254}, 1},
    {"crs do not count toward the limit", std::string(200, 'a') + std::string(100, '\r') + std::string(54, 'b') + "c\n",
     {std::string(200, 'a') + std::string(54, 'b'), "c"}, 2},
    {"nul ends the line's text", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}, 2},
    {"nul first is skipped like a blank line", std::string("\0abc\nef\n", 8), {"ef"}, 2},
    {"508 characters", std::string(508, 'q') + "\n", {std::string(254, 'q'), std::string(254, 'q')}, 3},
};

// A CR at every position of the first 64 bytes of a line and of the
// 16-byte steps after them, as a stray byte inside it and as the CR of its
// CR LF, and line lengths that put the LF at every position: the edges of
// the spans a whole line is read in.
std::vector<ReaderCase> StepEdgeCases() {
    std::vector<ReaderCase> cases;
    for (std::size_t at = 0; at < 100; ++at) {
        std::string head(at, 'a'), tail(100 - at, 'b');
        cases.push_back({"stray cr in a step", head + "\r" + tail + "\n", {head + tail}, 1});
        cases.push_back({"cr lf at a step edge", head + "\r\n", {head}, 1});
        cases.push_back({"two stray crs", head + "\r\r" + tail + "\r\n", {head + tail}, 1});
    }
    for (ReaderCase& c : cases)
        if (c.lines[0].empty()) c.lines.clear();
    return cases;
}

class ReaderTest : public ::testing::TestWithParam<std::size_t> {};

// Each case also after an ordinary line: the first line of a file always
// takes the general way, a later one the short way for whole lines.
TEST_P(ReaderTest, LinesAtEveryBlockSize) {
    std::vector<ReaderCase> cases(std::begin(readerCases), std::end(readerCases));
    for (ReaderCase& c : StepEdgeCases()) cases.push_back(std::move(c));
    for (const ReaderCase& c : cases) {
        for (const std::string first : {"", "ab"}) {
            Lines got = ReadAll(first.empty() ? c.input : first + "\n" + c.input, GetParam());
            std::vector<std::string> lines = c.lines;
            if (!first.empty()) lines.insert(lines.begin(), first);
            EXPECT_EQ(got.lines, lines) << c.name << (first.empty() ? "" : ", after a line") << ": "
                                        << ::testing::PrintToString(c.input);
            EXPECT_EQ(got.lineNumber, c.lineNumber + (first.empty() ? 0 : 1)) << c.name;
        }
    }
}

// Sizes around the piece limit and tiny ones put every CR, LF, Ctrl-Z and
// piece end at a block edge somewhere.
INSTANTIATE_TEST_SUITE_P(BlockSizes, ReaderTest,
                         ::testing::Values(1, 2, 3, 4, 5, 7, 64, 253, 254, 255, 256, defaultBlockSize));

TEST(Reader, IndicatorIsSetByTheReadThatFindsNothing) {
    for (std::size_t size : {std::size_t{1}, std::size_t{4}, defaultBlockSize}) {
        {
            ReaderOn in("abc\n", size);
            EXPECT_EQ(FillBuffer(), 3);
            EXPECT_FALSE(AtEndOfInput()) << "after a last line with LF";
            EXPECT_EQ(FillBuffer(), 0);
            EXPECT_TRUE(AtEndOfInput());
            EXPECT_EQ(lineNumber, 1);
        }
        {
            ReaderOn in("abc", size);
            EXPECT_EQ(FillBuffer(), 3);
            EXPECT_TRUE(AtEndOfInput()) << "after a last line without LF";
        }
        {
            ReaderOn in("abc\x1a\n", size);
            EXPECT_EQ(FillBuffer(), 3);
            EXPECT_TRUE(AtEndOfInput()) << "a Ctrl-Z is the end of the file";
        }
        {
            ReaderOn in(x254, size);
            EXPECT_EQ(FillBuffer(), 254);
            EXPECT_FALSE(AtEndOfInput()) << "a full piece stops without reading on";
            EXPECT_EQ(FillBuffer(), 0);
            EXPECT_EQ(lineNumber, 1);
        }
    }
}

TEST(ReaderDeathTest, ReadFailureIsFatal) {
    TempDir dir;
    WriteFile(dir / "in", "abc\n");
    EXPECT_EXIT(
        {
            ResetReader();
            ResetStreams(-1, -1);
            inName = "in";
            inFile = ::open((dir / "in").c_str(), O_WRONLY);  // reading it fails
            FillBuffer();
        },
        ::testing::ExitedWithCode(1), "^in: Bad file descriptor\r\n$");
}

}  // namespace
