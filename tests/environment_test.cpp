// The built program in hostile surroundings: closed or non-blocking
// standard descriptors, a reader that leaves, a file-size limit, a file
// swapped under it, a huge file named twice.  Whatever happens, the input
// is never changed and the output file holds nothing but rows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "run_program.h"

using namespace testing_support;

namespace {

// A list whose warnings fill standard output's buffer (64 KiB) twice
// over, with rows before, between and after them.
std::string NoisyList() {
    std::string list = "BEGIN_FTP_LIST\r\nSite   : first\r\n";
    for (int i = 0; i < 4000; ++i) list += "Bogus  : x\r\nSite   : s" + std::to_string(i) + "\r\n";
    return list;
}

struct Clean {
    std::string out, stdoutText;
};

// The program converting "in" to "out" with standard output on `fd`, a
// pipe end made with O_CLOEXEC so that no other end of it leaks into the
// program.  SIGPIPE is at its default, as a shell leaves it.
pid_t StartWithStdout(const TempDir& dir, int fd) {
    return StartProgram(dir.path(), {"in", "out"}, "", {}, [fd] {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(fd, 1);
    });
}

Clean CleanRun(const TempDir& dir, const std::string& input) {
    WriteFile(dir / "in", input);
    Result r = RunProgram(dir.path(), {"in", "clean"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    return {ReadFile(dir / "clean").value_or(""), r.out};
}

TEST(Environment, ClosedStandardDescriptorsNeverReceiveTheRows) {
    if (UnderRunner()) GTEST_SKIP() << "the runner itself opens files on the freed descriptors";
    TempDir dir;
    const std::string input = NoisyList();
    const Clean clean = CleanRun(dir, input);
    ASSERT_GT(clean.stdoutText.size(), 2u * 64 * 1024);
    struct {
        int closedA, closedB, status;
        std::string err;
    } cases[] = {
        {0, 1, 1, "stdout: Bad file descriptor\r\n"},  // writing it still fails and is said
        {0, 2, 0, ""},
        {1, 2, 1, ""},  // nowhere left to say it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("closed " + std::to_string(c.closedA) + " and " + std::to_string(c.closedB));
        pid_t pid = StartProgram(dir.path(), {"in", "out"}, "", {}, [&] {
            ::close(c.closedA);
            ::close(c.closedB);
        });
        Result r = FinishProgram(pid, dir.path());
        EXPECT_EQ(r.status, c.status);
        if (c.closedB != 2) {
            EXPECT_EQ(r.err, c.err);
        }
        if (c.closedA != 1 && c.closedB != 1) {
            EXPECT_EQ(r.out, clean.stdoutText);
        }
        EXPECT_EQ(ReadFile(dir / "out"), clean.out);
        EXPECT_EQ(ReadFile(dir / "in"), input);
    }
}

TEST(Environment, NonBlockingStandardOutputWaitsForItsReader) {
    TempDir dir;
    const std::string input = NoisyList();
    const Clean clean = CleanRun(dir, input);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(p[1], F_SETFL, ::fcntl(p[1], F_GETFL) | O_NONBLOCK), 0);
    pid_t pid = StartWithStdout(dir, p[1]);
    ::close(p[1]);
    // A reader that comes late and takes little at a time: the pipe is full
    // most of the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string got;
    char chunk[4096];
    for (ssize_t n; (n = ::read(p[0], chunk, sizeof chunk)) > 0;) {
        got.append(chunk, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::close(p[0]);
    Result r = FinishProgram(pid, dir.path(), false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(got, clean.stdoutText);
    EXPECT_EQ(ReadFile(dir / "out"), clean.out);
}

TEST(Environment, AReaderThatLeavesEndsOnlyTheMessages) {
    TempDir dir;
    const std::string input = NoisyList();
    const Clean clean = CleanRun(dir, input);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    ::close(p[0]);  // gone before the first write
    pid_t pid = StartWithStdout(dir, p[1]);
    ::close(p[1]);
    Result r = FinishProgram(pid, dir.path(), false);
    EXPECT_EQ(r.status, 1) << "not killed, and not a success: the messages were lost";
    EXPECT_EQ(r.err, "") << "no stdout line for a reader that left";
    EXPECT_EQ(ReadFile(dir / "out"), clean.out) << "the output file is completed";
}

TEST(Environment, FileSizeLimitIsAFailedWrite) {
    TempDir dir;
    std::string input = "BEGIN_FTP_LIST\r\nBogus  : x\r\nOther  : y\r\n";
    for (int i = 0; i < 5000; ++i) input += "Site   : site" + std::to_string(i) + "\r\nComment: " + std::string(100, 'c') + "\r\n";
    const Clean clean = CleanRun(dir, input);
    pid_t pid = StartProgram(dir.path(), {"in", "out"}, "", {}, [] {
        rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    Result r = FinishProgram(pid, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "out: File too large\r\n");
    EXPECT_EQ(r.out, clean.stdoutText.substr(0, clean.stdoutText.find("\r\nMaximum")))
        << "the warnings printed before the failure still arrive";
    std::string out = ReadFile(dir / "out").value_or("");
    EXPECT_EQ(out, clean.out.substr(0, out.size())) << "what was written is rows";
}

TEST(Environment, SameFileSwappedUnderTheProgramIsNeverEmptied) {
    if (UnderRunner()) GTEST_SKIP() << "thousands of starts are slow under a runner";
    TempDir dir;
    const std::string victim = "BEGIN_FTP_LIST\r\nSite   : keep me\r\n";
    WriteFile(dir / "victim.txt", victim);
    WriteFile(dir / "other.txt", "");
    ASSERT_EQ(::symlink("other.txt", (dir / "link").c_str()), 0);
    // Swaps "link" between the two files as fast as it can, until killed.
    pid_t swapper = ::fork();
    if (swapper == 0) {
        const std::string link = dir / "link", tmp = dir / "link.new";
        for (;;) {
            for (const char* target : {"victim.txt", "other.txt"}) {
                ::unlink(tmp.c_str());
                if (::symlink(target, tmp.c_str()) == 0) ::rename(tmp.c_str(), link.c_str());
            }
        }
    }
    ASSERT_GT(swapper, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int runs = 0;
    for (; runs < 2000 && std::chrono::steady_clock::now() < deadline; ++runs) {
        RunProgram(dir.path(), {"victim.txt", "link"});
        if (ReadFile(dir / "victim.txt") != victim) break;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(ReadFile(dir / "victim.txt"), victim) << "changed after " << runs << " runs";
}

TEST(Environment, HugeSameFileIsRefusedUnread) {
    TempDir dir;
    const std::string big = dir / "big";
    const off_t size = off_t{5} << 30;
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, size) != 0) GTEST_SKIP() << "no sparse file of 5 GiB here";
    ::close(fd);
    Result r = RunProgram(dir.path(), {"big", "big"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "*** Input and output are the same file.\r\n");
    EXPECT_EQ(r.err, "");
    struct stat st;
    ASSERT_EQ(::stat(big.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
}

}  // namespace
