// The built program in hostile surroundings: closed or non-blocking
// standard descriptors, a reader that leaves, a file-size limit and a full
// disk, a file swapped under it, a huge file, a FIFO or a disk named
// twice, standard streams redirected onto the files, a second run into the
// same output.  Whatever happens, the input is never changed and the
// output file holds nothing but whole rows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <linux/loop.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// A list of 2000 short entries: long enough that a run writing it is
// still at work while a second one starts.
std::string ListOf2000Sites() {
    std::string list = "BEGIN_FTP_LIST\r\n";
    for (int i = 0; i < 2000; ++i) list += "Site   : site" + std::to_string(i) + "\r\nCountry: c\r\n";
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

// The writing end of a FIFO, once its reader (the program) has it open:
// -1 when no reader comes within the run bound, so that a program that
// ended early cannot make the test wait for ever.
int OpenFifoWriter(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runBound);
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// What a FIFO's writer (the program) writes into it, to its end; empty
// when no writer comes within the run bound.
std::string ReadFifo(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "(no FIFO)";
    std::string all;
    // POLLHUP comes only once a writer has come and gone: the end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runBound);
    for (char chunk[65536]; std::chrono::steady_clock::now() < deadline;) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) all.append(chunk, static_cast<std::size_t>(n));
        else if ((p.revents & POLLHUP) != 0) break;
    }
    ::close(fd);
    return all;
}

// One run of the program in `dir`, `setUp` done in its process just before
// it starts (a stream closed or redirected, a limit set), to its end.
Result RunSetUp(const TempDir& dir, const std::vector<std::string>& args, const std::function<void()>& setUp,
                bool stdoutCaptured = true, const std::string& stdoutPath = "") {
    return FinishProgram(StartProgram(dir.path(), args, stdoutPath, {}, setUp), dir.path(), stdoutCaptured);
}

// The same for a tool that runs the program (a tracer, a namespace).
Result RunTool(const TempDir& dir, const std::string& tool, const std::vector<std::string>& args,
               bool stdoutCaptured = true) {
    return FinishProgram(StartProgramWith(dir.path(), tool, args), dir.path(), stdoutCaptured);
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
        Result r = RunSetUp(dir, {"in", "out"}, [&] {
            ::close(c.closedA);
            ::close(c.closedB);
        });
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

// A pipe end in non-blocking mode, as a parent may leave it.
// A non-blocking pipe one page long: every write of more than a page to it
// is cut short, on any number of processors and whatever the timing, so a
// writer that resumes wrongly after a short write is seen on every run.
void NonBlockingPipe(int p[2]) {
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(p[1], F_SETFL, ::fcntl(p[1], F_GETFL) | O_NONBLOCK), 0);
    ASSERT_GT(::fcntl(p[1], F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE))), 0);
}

std::string ReadToEnd(int fd) {
    std::string got;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return got;
}

// Waits until the process is blocked in one of the given system calls, as
// /proc/PID/syscall shows it (the number, then the arguments), instead of
// sleeping for a time; returns the arguments, or nothing when the process
// never got there within the run bound.
std::optional<std::vector<unsigned long long>> AwaitBlockedIn(pid_t pid, std::initializer_list<long> calls) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runBound);
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<unsigned long long> fields;
        std::istringstream line(ReadFile(path).value_or(""));
        long number;
        if (line >> number) {
            for (std::string word; line >> word;) fields.push_back(std::stoull(word, nullptr, 0));
            // A process that is running shows no arguments, only its stack.
            if (fields.size() >= 3 && std::find(calls.begin(), calls.end(), number) != calls.end()) return fields;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
}

// The program waits for room in a full stream without a time limit.
void ExpectWaitsForRoomForever(pid_t pid) {
    if (UnderNode()) return;  // Node has no poll: it sleeps and tries again
    std::optional<std::vector<unsigned long long>> args;
#ifdef SYS_poll
    args = AwaitBlockedIn(pid, {SYS_poll, SYS_ppoll});
#else
    args = AwaitBlockedIn(pid, {SYS_ppoll});
#endif
    ASSERT_TRUE(args) << "the program never waited for room";
    if (UnderRunner()) return;  // the runner's own wait, with its own time
    // poll's time is the int -1; ppoll's a null pointer.
    EXPECT_TRUE(((*args)[2] & 0xFFFFFFFFu) == 0xFFFFFFFFu || (*args)[2] == 0)
        << "it waits with a time limit: " << (*args)[2];
}

// Reads a pipe to its end on a thread of its own, in slices smaller than
// a page: the writer of a one-page pipe (NonBlockingPipe) finds it full
// until the whole page is read, and then has its next write cut short.
class SlowReader {
public:
    explicit SlowReader(int fd) : thread_([this, fd] {
        char slice[700];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, -1);
            ssize_t n = ::read(fd, slice, sizeof slice);
            if (n > 0) got_.append(slice, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EAGAIN) break;
        }
        ::close(fd);
    }) {}
    ~SlowReader() {
        if (thread_.joinable()) thread_.join();
    }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;
    std::string Finish() {
        thread_.join();
        return got_;
    }

private:
    std::string got_;
    std::thread thread_;
};

// Standard output and standard error in non-blocking mode, both full: the
// program waits for room without a time limit, and a write the pipe takes
// only part of goes on after that part, so every byte arrives once and in
// order.
TEST(Environment, NonBlockingStandardStreamsWaitForTheirReaders) {
    TempDir dir;
    const std::string input = NoisyList();
    const Clean clean = CleanRun(dir, input);
    int out[2], err[2];
    NonBlockingPipe(out);
    NonBlockingPipe(err);
    // Standard error's pipe is filled up first: the program's one report
    // finds it full.
    std::string filler;
    for (std::string block(4096, 'f'); ::write(err[1], block.data(), block.size()) > 0;) filler += block;
    pid_t writes = StartWithStdout(dir, out[1]);
    pid_t reports = StartProgram(dir.path(), {"in", "no/such/out"}, "", {}, [fd = err[1]] { ::dup2(fd, 2); });
    ::close(out[1]);
    ::close(err[1]);
    ExpectWaitsForRoomForever(writes);
    ExpectWaitsForRoomForever(reports);
    SlowReader outReader(out[0]), errReader(err[0]);
    const std::string gotOut = outReader.Finish(), gotErr = errReader.Finish();

    Result r = FinishProgram(writes, dir.path(), false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(gotOut.size(), clean.stdoutText.size());
    EXPECT_TRUE(gotOut == clean.stdoutText) << "the messages differ from byte "
                                            << std::mismatch(gotOut.begin(), gotOut.end(), clean.stdoutText.begin(),
                                                             clean.stdoutText.end()).first - gotOut.begin();
    EXPECT_EQ(ReadFile(dir / "out"), clean.out);
    EXPECT_EQ(FinishProgram(reports, dir.path()).status, 1);
    EXPECT_EQ(gotErr, filler + "no/such/out: No such file or directory\r\n");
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

// Rows converted before a write that failed part-way: a prefix of the whole
// conversion, ending at the end of a row, and not empty.
void ExpectWholeRows(const std::string& out, const std::string& all) {
    EXPECT_FALSE(out.empty()) << "the rows written before the failure are kept";
    EXPECT_TRUE(out == all.substr(0, out.size())) << "what was written (" << out.size() << " bytes) is not rows";
    EXPECT_TRUE(out.size() >= 7 && out.compare(out.size() - 7, 7, "*EOR*\r\n") == 0)
        << "the output ends inside a row: ..." << out.substr(out.size() > 40 ? out.size() - 40 : 0);
}

// A list whose rows fill the output buffer several times over.
std::string LongList() {
    std::string input = "BEGIN_FTP_LIST\r\nBogus  : x\r\nOther  : y\r\n";
    for (int i = 0; i < 20000; ++i)
        input += "Site   : site" + std::to_string(i) + "\r\nComment: " + std::string(100, 'c') + "\r\n";
    return input;
}

// The longest prefix of `rows` made of whole rows that fits in `limit`
// bytes: what a write cut short at `limit` must leave.
std::string WholeRowsWithin(const std::string& rows, std::size_t limit) {
    if (limit >= rows.size()) return rows;
    const std::size_t lastEnd = rows.rfind('\n', limit - 1);
    return lastEnd == std::string::npos ? "" : rows.substr(0, lastEnd + 1);
}

// The program under a file-size limit: the write that reaches it is cut
// short there (the kernel writes up to the limit), and what it delivered
// of whole rows stays.  The limit holds for the captured standard error
// too, and with `quiet` standard output goes to /dev/null, which has none.
Result RunUnderLimit(const TempDir& dir, rlim_t size, bool quiet = false) {
    return RunSetUp(dir, {"in", "out"}, [size] {
        rlimit limit{size, size};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }, !quiet, quiet ? "/dev/null" : "");
}

// Limits inside the first write and inside the third.
TEST(Environment, FileSizeLimitIsAFailedWrite) {
    TempDir dir;
    const Clean clean = CleanRun(dir, LongList());
    for (rlim_t size : {rlim_t{300 * 1024 + 7}, rlim_t{1900 * 1024 + 3}}) {
        SCOPED_TRACE(size);
        Result r = RunUnderLimit(dir, size);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "out: File too large\r\n");
        EXPECT_EQ(r.out, clean.stdoutText.substr(0, clean.stdoutText.find("\r\nMaximum")))
            << "the warnings printed before the failure still arrive";
        ExpectWholeRows(ReadFile(dir / "out").value_or(""), clean.out);
        EXPECT_EQ(ReadFile(dir / "out"), WholeRowsWithin(clean.out, size));
    }
}

// Every whole row that a write cut short delivered is kept, not only those
// of the writes before it: the header (112 bytes) and two rows of 47 under
// a limit of 170 leave 159 bytes, and limits anywhere in a list's rows
// (its first write, later ones, about a write's end) leave exactly the
// longest run of whole rows that fits.
TEST(Environment, AWriteCutShortKeepsTheWholeRowsItDelivered) {
    TempDir dir;
    const Clean small = CleanRun(dir, Dos("BEGIN_FTP_LIST\nSite   : a\nSite   : b\nSite   : c\n"));
    ASSERT_EQ(small.out.size(), 112u + 3 * 47);
    Result r = RunUnderLimit(dir, 170, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "out: File too large\r\n");
    EXPECT_EQ(ReadFile(dir / "out").value_or("").size(), 159u);

    std::string list = "BEGIN_FTP_LIST\r\n";
    std::mt19937 random(20270102);
    for (int i = 0; i < 12000; ++i)
        list += "Site   : s" + std::to_string(i) + "\r\nComment: " + std::string(random() % 300, 'c') + "\r\n";
    const Clean clean = CleanRun(dir, list);
    // The rows go out in writes of about a megabyte each.
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    ASSERT_GT(clean.out.size(), 2 * megabyte) << "the rows take more than two writes";
    // No limit below standard error's report, which it holds too.
    std::vector<std::size_t> limits = {30, 111, 112, 113, megabyte - 1, megabyte, megabyte + 1, 2 * megabyte};
    for (int i = 0; i < 40; ++i) limits.push_back(30 + random() % (clean.out.size() - 30));
    for (std::size_t size : limits) {
        SCOPED_TRACE(size);
        Result cut = RunUnderLimit(dir, static_cast<rlim_t>(size), true);
        EXPECT_EQ(cut.status, 1);
        EXPECT_EQ(cut.err, "out: File too large\r\n");
        const std::string out = ReadFile(dir / "out").value_or("(none)");
        EXPECT_EQ(out.size(), WholeRowsWithin(clean.out, size).size());
        EXPECT_TRUE(out == WholeRowsWithin(clean.out, size));
    }
}

// A full disk, a small tmpfs mounted in a mount namespace of its own.
TEST(Environment, FullDiskLeavesWholeRows) {
    if (UnderWine()) GTEST_SKIP() << "Wine's server lives outside the mount namespace";
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    if (std::string(UNSHARE).empty()) GTEST_SKIP() << "unshare is not installed";
    TempDir dir;
    const Clean clean = CleanRun(dir, LongList());
    ASSERT_EQ(::mkdir((dir / "disk").c_str(), 0755), 0);
    const std::string script =
        "mount -t tmpfs -o size=600k none disk || exit 77\n"
        "\"$@\" in disk/out; status=$?\n"
        "cp disk/out result; exit $status\n";
    std::vector<std::string> args = {"-m", "sh", "-c", script, "sh"};
    for (const std::string& word : ProgramCommand()) args.push_back(word);
    Result r = RunTool(dir, UNSHARE, args);
    if (r.status == 77 || (r.status == 1 && r.err.find("unshare") != std::string::npos))
        GTEST_SKIP() << "no mount namespace here: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk/out: No space left on device\r\n");
    ExpectWholeRows(ReadFile(dir / "result").value_or(""), clean.out);
}

TEST(Environment, SameFileSwappedUnderTheProgramIsNeverEmptied) {
    if (UnderRunner() && !UnderNode()) GTEST_SKIP() << "hundreds of starts are slow under an emulator";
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
    // Hundreds of chances for the race, however fast the machine.
    int runs = 0;
    for (; runs < 500; ++runs) {
        RunProgram(dir.path(), {"victim.txt", "link"});
        if (ReadFile(dir / "victim.txt") != victim) break;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(ReadFile(dir / "victim.txt"), victim) << "changed after " << runs << " runs";
}

TEST(Environment, HugeSameFileIsRefusedUnread) {
    const off_t size = off_t{5} << 30;
    // Past a file-size limit the file could not be made: the limit's
    // signal would end the whole test process.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(size))
        GTEST_SKIP() << "a file-size limit of " << limit.rlim_cur << " bytes holds here: no file of 5 GiB";
    TempDir dir;
    const std::string big = dir / "big";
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


const std::string workedList = Dos(
    "BEGIN_FTP_LIST\nSite   : alpha\nBogus  : x\nComment: a \"b\"\n         c\nSite   : beta\n");

// Standard output or error redirected onto the input or the output, as a
// shell does it: the test opens the file and hands it to the program.
TEST(Environment, StandardStreamsOntoTheFilesAreRefused) {
    if (UnderWine()) GTEST_SKIP() << "the runner's own standard streams stand between";
    struct Redirection {
        const char* how;
        int flags;
    } modes[] = {
        {">", O_WRONLY | O_CREAT | O_TRUNC},
        {">>", O_WRONLY | O_CREAT | O_APPEND},
        {"<>", O_RDWR | O_CREAT},
    };
    struct {
        int stream;         // 1 or 2
        const char* file;   // "in" or "out"
        std::string message;
    } clashes[] = {
        {1, "in", "*** Input and standard output are the same file.\r\n"},
        {1, "out", "*** Output and standard output are the same file.\r\n"},
        {2, "in", "*** Input and standard error are the same file.\r\n"},
        {2, "out", "*** Output and standard error are the same file.\r\n"},
    };
    const std::string oldRows = "old rows\r\n";
    for (const auto& mode : modes) {
        for (const auto& c : clashes) {
            SCOPED_TRACE(std::to_string(c.stream) + mode.how + " " + c.file);
            TempDir dir;
            WriteFile(dir / "in", workedList);
            WriteFile(dir / "out", oldRows);
            Result r = RunSetUp(
                dir, {"in", "out"},
                [&] {
                    int fd = ::open(c.file, mode.flags, 0644);
                    if (fd < 0 || ::dup2(fd, c.stream) != c.stream) ::_exit(125);
                    ::close(fd);
                },
                c.stream != 1);
            // What the "shell" left in the file is all it holds afterwards.
            const bool emptiedByShell = (mode.flags & O_TRUNC) != 0;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(c.stream == 1 ? r.err : r.out, c.message) << "said on the other stream";
            if (c.stream == 2) {
                EXPECT_EQ(r.err, "");
            }
            const bool onIn = std::string(c.file) == "in";
            EXPECT_EQ(ReadFile(dir / "in"), onIn && emptiedByShell ? "" : workedList);
            EXPECT_EQ(ReadFile(dir / "out"), !onIn && emptiedByShell ? "" : oldRows);
        }
    }

    // Both streams onto the files: nowhere to say it, and nothing changes.
    TempDir dir;
    WriteFile(dir / "in", workedList);
    WriteFile(dir / "out", oldRows);
    Result both = RunSetUp(
        dir, {"in", "out"},
        [] {
            int in = ::open("in", O_WRONLY | O_APPEND), out = ::open("out", O_WRONLY | O_APPEND);
            if (in < 0 || out < 0 || ::dup2(out, 1) != 1 || ::dup2(in, 2) != 2) ::_exit(125);
        },
        false);
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(ReadFile(dir / "in"), workedList);
    EXPECT_EQ(ReadFile(dir / "out"), oldRows);
}

// Once a standard stream is refused for being one of the files, nothing
// more reaches that file: not the exit's report of a failed standard
// output, and not the report of an output that cannot be opened, since the
// input is compared with the streams before the output is opened.
TEST(Environment, ARefusalWritesNothingIntoTheFiles) {
    if (UnderWine()) GTEST_SKIP() << "the runner's own standard streams stand between";
    struct {
        const char* label;
        const char* outName;
        const char* errOnto;
        bool closeStdout;
        std::string stdoutPath;
        std::string said;  // on standard output, when it is captured
        const char* outOnto = nullptr;  // standard output appended to this file
    } cases[] = {
        {">&- 2>>in", "out", "in", true, "", ""},
        {">/dev/full 2>>in", "out", "in", false, "/dev/full", ""},
        {">&- 2>>out", "out", "out", true, "", ""},
        {"2>>in, an output that cannot be opened", "nodir/x", "in", false, "",
         "*** Input and standard error are the same file.\r\n"},
        // Standard output is the input, so the refusal would go to standard
        // error, which is the output: it is said nowhere.
        {">>in 2>>out", "out", "out", false, "", "", "in"},
    };
    const std::string oldRows = "old rows\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        WriteFile(dir / "in", workedList);
        WriteFile(dir / "out", oldRows);
        Result r = RunSetUp(
            dir, {"in", c.outName},
            [&] {
                if (c.closeStdout) ::close(1);
                if (c.outOnto != nullptr) {
                    int fd = ::open(c.outOnto, O_WRONLY | O_APPEND);
                    if (fd < 0 || ::dup2(fd, 1) != 1) ::_exit(125);
                    ::close(fd);
                }
                int fd = ::open(c.errOnto, O_WRONLY | O_APPEND);
                if (fd < 0 || ::dup2(fd, 2) != 2) ::_exit(125);
                ::close(fd);
            },
            c.stdoutPath.empty() && !c.closeStdout && c.outOnto == nullptr, c.stdoutPath);
        EXPECT_EQ(r.status, 1);
        if (c.stdoutPath.empty() && !c.closeStdout && c.outOnto == nullptr) {
            EXPECT_EQ(r.out, c.said);
        }
        EXPECT_EQ(ReadFile(dir / "in"), workedList);
        EXPECT_EQ(ReadFile(dir / "out"), oldRows);
    }
}

// One FIFO named as both files, directly or through a link, is refused
// before either is opened: the input's open would wait for a writer that
// never comes.
TEST(Environment, OneFifoAsBothFilesIsRefusedUnopened) {
    if (UnderWine()) GTEST_SKIP() << "Windows has no FIFOs";
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("fifo", (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "other").c_str(), 0644), 0);
    for (const auto& [in, out] : {std::pair{"fifo", "fifo"}, {"fifo", "link"}, {"link", "fifo"}}) {
        SCOPED_TRACE(std::string(in) + " " + out);
        Result r = RunProgram(dir.path(), {in, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "*** Input and output are the same file.\r\n");
        EXPECT_EQ(r.err, "");
    }
    // Two FIFOs are two files, as input and as output: the run waits for
    // the input's writer and the output's reader.
    ASSERT_EQ(::mkfifo((dir / "rows").c_str(), 0644), 0);
    pid_t pid = StartProgram(dir.path(), {"other", "rows"});
    int w = OpenFifoWriter(dir / "other");
    ASSERT_GE(w, 0);
    ASSERT_EQ(::write(w, workedList.data(), workedList.size()), static_cast<ssize_t>(workedList.size()));
    ::close(w);
    std::string rows;
    std::thread reader([&rows, fifo = dir / "rows"] { rows = ReadFifo(fifo); });
    Result r = FinishProgram(pid, dir.path());
    reader.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(rows, CleanRun(dir, workedList).out);
}

// A second run into an output that a first run is writing is refused
// before it writes or empties anything; the first run's rows are exact.
TEST(Environment, OneOutputHasOneWriter) {
    if (UnderWine()) GTEST_SKIP() << "Windows has no /dev/stdin";
    if (UnderNode()) GTEST_SKIP() << "Node.js gives WebAssembly no locks";
    TempDir dir;
    const std::string list = ListOf2000Sites();
    const Clean clean = CleanRun(dir, list);
    TempDir secondDir;  // the second run's messages are captured apart
    WriteFile(secondDir / "other", workedList);
    const std::string oldRows = "old rows\r\n";
    WriteFile(dir / "out", oldRows);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    pid_t first = StartProgram(dir.path(), {"/dev/stdin", "out"}, "", {}, [fd = p[0]] { ::dup2(fd, 0); });
    ::close(p[0]);
    const std::size_t half = list.size() / 2;
    ASSERT_EQ(::write(p[1], list.data(), half), static_cast<ssize_t>(half));
    // The first run has the output, and the list has begun, once the
    // output has been emptied.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runBound);
    while (ReadFile(dir / "out") == oldRows && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Result second = RunProgram(secondDir.path(), {"other", dir / "out"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "*** Output is in use by another run.\r\n");
    EXPECT_EQ(second.err, "");
    ASSERT_EQ(::write(p[1], list.data() + half, list.size() - half), static_cast<ssize_t>(list.size() - half));
    ::close(p[1]);
    Result r = FinishProgram(first, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, clean.stdoutText);
    EXPECT_EQ(ReadFile(dir / "out"), clean.out);
    // Once the first run has ended, the output is free again.
    EXPECT_EQ(RunProgram(secondDir.path(), {"other", dir / "out"}).status, 0);
}

TEST(Environment, OutputThroughStandardOutputIntoAPipe) {
    if (UnderWine()) GTEST_SKIP() << "Windows has no /dev/stdout";
    TempDir dir;
    const Clean clean = CleanRun(dir, workedList);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    pid_t pid = StartProgram(dir.path(), {"in", "/dev/stdout"}, "", {}, [&] { ::dup2(p[1], 1); });
    ::close(p[1]);
    const std::string got = ReadToEnd(p[0]);
    Result r = FinishProgram(pid, dir.path(), false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(got, clean.out + clean.stdoutText) << "the rows, then the messages at the end";
}

// A standard descriptor the parent closed, named as a file: a failed open,
// never the stand-in the program put in its place.
TEST(Environment, ClosedDescriptorNamedAsAFileIsAFailedOpen) {
    if (UnderRunner()) GTEST_SKIP() << "the runner itself opens files on the freed descriptors";
    struct {
        int closed;
        std::vector<std::string> args;
        std::string err;  // when standard error is open
    } cases[] = {
        {2, {"in", "/dev/fd/2"}, ""},
        {2, {"in", "/dev/stderr"}, ""},
        {0, {"in", "/dev/fd/0"}, "/dev/fd/0: Is a directory\r\n"},
        {1, {"in", "/dev/stdout"}, "/dev/stdout: Is a directory\r\n"},
        {0, {"/dev/stdin", "out"}, "/dev/stdin: Is a directory\r\n"},
        {0, {"/dev/fd/0", "out"}, "/dev/fd/0: Is a directory\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + ", closed " + std::to_string(c.closed));
        TempDir dir;
        WriteFile(dir / "in", workedList);
        WriteFile(dir / "out", "old rows");
        Result r = RunSetUp(dir, c.args, [&] { ::close(c.closed); });
        EXPECT_EQ(r.status, 1);
        if (c.closed != 2) {
            EXPECT_EQ(r.err, c.err);
        }
        if (c.closed != 1) {
            EXPECT_EQ(r.out, "") << "no rows and no report on standard output";
        }
        EXPECT_EQ(ReadFile(dir / "in"), workedList);
        EXPECT_EQ(ReadFile(dir / "out"), "old rows");
    }
}

// Why the program cannot be run under strace here, or nothing when it can.
std::string WhyNotTraced() {
    if (UnderRunner()) return "strace traces the program itself";
    if (std::string(STRACE).empty()) return "strace is not installed";
#ifdef __SANITIZE_ADDRESS__
    return "the sanitizers' leak check does not run under a tracer";
#endif
    return "";
}

// A system call that fails on a stream or a FIFO is said with its own
// reason: a failed wait for the FIFO input's first writer is a failed read
// of the list, not its end; a standard output that cannot be examined is
// refused as "stdout: reason", the files untouched.
TEST(Environment, FailedCallsOnStreamsAreSaidWithTheirReason) {
    if (const std::string why = WhyNotTraced(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "list").c_str(), 0644), 0);
    // -P follows the calls on that file's descriptors only.
    Result r = RunTool(dir, STRACE, {"-o", "/dev/null", "-P", dir / "list", "-e", "inject=poll,ppoll:error=EIO",
                                     TOLVANE_EXE, "list", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "list: Input/output error\r\n");

    WriteFile(dir / "in", workedList);
    WriteFile(dir / "out", "old rows\r\n");
    r = RunTool(dir, STRACE, {"-o", "/dev/null", "-P", dir / ".stdout", "-e", "inject=fstat,newfstatat:error=EIO",
                              TOLVANE_EXE, "in", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stdout: Input/output error\r\n");
    EXPECT_EQ(ReadFile(dir / "out"), "old rows\r\n");
}

// Without a null device (a bare chroot), closed descriptors are still
// stood in for; and when no stand-in can be had, that is said, not kept
// silent.
TEST(Environment, StandInsNeedNoNullDevice) {
    if (const std::string why = WhyNotTraced(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    const Clean clean = CleanRun(dir, workedList);
    auto traced = [&](const std::vector<std::string>& inject, int closed) {
        std::vector<std::string> args = {"-o", "/dev/null", "-f"};
        args.insert(args.end(), inject.begin(), inject.end());
        args.insert(args.end(), {"sh", "-c", "exec \"$0\" in out " + std::to_string(closed) + ">&-", TOLVANE_EXE});
        return RunTool(dir, STRACE, args, closed != 1);
    };
    {
        Result r = traced({"-P", "/dev/null", "-e", "inject=openat:error=ENOENT"}, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, clean.stdoutText);
        EXPECT_EQ(ReadFile(dir / "out"), clean.out);
    }
    std::remove((dir / "out").c_str());
    for (int closed : {0, 1, 2}) {
        SCOPED_TRACE("closed " + std::to_string(closed));
        Result r = traced({"-P", "/", "-e", "inject=openat:error=EMFILE"}, closed);
        EXPECT_EQ(r.status, 1);
        if (closed == 2) {
            EXPECT_EQ(r.out, "/: Too many open files\r\n") << "said on the stream left open";
        } else {
            EXPECT_EQ(r.err, "/: Too many open files\r\n");
        }
        EXPECT_FALSE(ReadFile(dir / "out")) << "no file is opened";
    }
}

// A loop device on an image, attached with the kernel's autoclear flag
// while this object holds it open: it is detached when the last holder
// closes it, so also when the test fails or is killed at its bound.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& image) {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        const int number = control >= 0 ? ::ioctl(control, LOOP_CTL_GET_FREE) : -1;
        if (number >= 0 && backing >= 0) {
            const std::string name = "/dev/loop" + std::to_string(number);
            fd_ = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
            loop_info64 info{};
            info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (fd_ >= 0 && ::ioctl(fd_, LOOP_SET_FD, backing) == 0) {
                if (::ioctl(fd_, LOOP_SET_STATUS64, &info) == 0) name_ = name;
                else ::ioctl(fd_, LOOP_CLR_FD, 0);
            }
        }
        for (int fd : {control, backing})
            if (fd >= 0) ::close(fd);
    }
    ~LoopDevice() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    std::string name_;
};

// One disk under one or two names is one file; two disks are two.
TEST(Environment, OneBlockDeviceAsBothFilesIsRefused) {
    if (UnderWine()) GTEST_SKIP() << "no block devices under Wine";
    if (::geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
    TempDir dir;
    const std::string disk = workedList + std::string(64 * 1024 - workedList.size(), '\n');
    WriteFile(dir / "one.img", disk);
    WriteFile(dir / "two.img", std::string(64 * 1024, '\0'));
    LoopDevice one(dir / "one.img"), two(dir / "two.img");
    if (one.name().empty() || two.name().empty()) GTEST_SKIP() << "no loop device can be attached here";
    struct stat st;
    ASSERT_EQ(::stat(one.name().c_str(), &st), 0);
    std::vector<std::string> names = {one.name()};
    const std::string second = dir / "second-name";
    // A second node for the same disk, where the folder allows device nodes.
    if (::mknod(second.c_str(), S_IFBLK | 0600, st.st_rdev) == 0) {
        if (int fd = ::open(second.c_str(), O_RDONLY); fd >= 0) {
            ::close(fd);
            names.push_back(second);
        }
    }
    for (const std::string& out : names) {
        SCOPED_TRACE(out);
        Result r = RunProgram(dir.path(), {one.name(), out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "*** Input and output are the same file.\r\n");
        EXPECT_EQ(r.err, "");
    }
    Result r = RunProgram(dir.path(), {one.name(), two.name()});
    EXPECT_EQ(r.status, 0) << "another disk is another file";
    EXPECT_EQ(r.err, "");
    std::string rows(64 * 1024, '\0');
    int fd = ::open(two.name().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_GT(::read(fd, rows.data(), rows.size()), 0);
    ::close(fd);
    EXPECT_EQ(rows.substr(0, header.size()), header) << "the rows went to the other disk";
    int in = ::open(one.name().c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    std::string kept(workedList.size(), '\0');
    ASSERT_EQ(::read(in, kept.data(), kept.size()), static_cast<ssize_t>(kept.size()));
    ::close(in);
    EXPECT_EQ(kept, workedList) << "the first disk is unchanged";

    // Standard output on the disk that is the output, or (read-write) the
    // disk that is the input: the same rule as for the two files.
    WriteFile(dir / "list", workedList);
    WriteFile(two.name(), std::string(64 * 1024, '\0'));
    r = RunProgram(dir.path(), {"list", two.name()}, two.name());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "*** Output and standard output are the same file.\r\n");
    EXPECT_EQ(ReadFile(two.name()), std::string(64 * 1024, '\0')) << "the output disk is unchanged";
    r = RunSetUp(
        dir, {one.name(), "out"},
        [&] {
            int fd = ::open(one.name().c_str(), O_RDWR);
            if (fd < 0 || ::dup2(fd, 1) != 1) ::_exit(125);
            ::close(fd);
        },
        false);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "*** Input and standard output are the same file.\r\n");
    EXPECT_EQ(ReadFile(one.name()).value_or("").substr(0, workedList.size()), workedList)
        << "the input disk is unchanged";
}


// The output is opened for writing only: a FIFO waits for its reader, and
// a file the user may write but not read is converted.
TEST(Environment, OutputIsOpenedForWritingOnly) {
    if (UnderWine()) GTEST_SKIP() << "no FIFOs or Unix modes under Wine";
    TempDir dir;
    const Clean clean = CleanRun(dir, workedList);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    pid_t pid = StartProgram(dir.path(), {"in", "fifo"});
    // The reader comes once the program waits for it in the open: one
    // that did not wait would have written into the FIFO and gone, and the
    // rows would be lost.
#ifdef SYS_open
    EXPECT_TRUE(AwaitBlockedIn(pid, {SYS_openat, SYS_open})) << "the program did not wait for a reader";
#else
    EXPECT_TRUE(AwaitBlockedIn(pid, {SYS_openat})) << "the program did not wait for a reader";
#endif
    std::string got;
    std::atomic<bool> done = false;
    std::thread reader([&] {
        got = ReadToEnd(::open((dir / "fifo").c_str(), O_RDONLY));
        done = true;
    });
    Result r = FinishProgram(pid, dir.path());
    // A reader still waiting for a writer is let go.
    while (!done) {
        if (int w = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK); w >= 0) ::close(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, clean.stdoutText);
    EXPECT_EQ(got, clean.out);

    // A write-only existing output and a read-only input, for a user the
    // modes apply to (root's are dropped to nobody's).
    WriteFile(dir / "out", "old rows");
    ASSERT_EQ(::chmod((dir / "out").c_str(), 0200), 0);
    ASSERT_EQ(::chmod((dir / "in").c_str(), 0444), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown((dir / "out").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    }
    pid = StartCopyOfProgram(dir.path(), {"in", "out"}, [root] {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    });
    r = FinishProgram(pid, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(::chmod((dir / "out").c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(dir / "out"), clean.out);
}

// The input is opened for reading only, and blocking: a pipe named as
// /dev/stdin ends when its writer does, even one that starts late.
TEST(Environment, InputPipeIsWaitedForAndEnds) {
    if (UnderWine()) GTEST_SKIP() << "Windows has no /dev/stdin";
    if (UnderNode()) GTEST_SKIP() << "Node.js opens and reads a pipe without a poll to wait in";
    TempDir dir;
    const Clean clean = CleanRun(dir, workedList);
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    pid_t pid = StartProgram(dir.path(), {"/dev/stdin", "out"}, "", {}, [fd = p[0]] { ::dup2(fd, 0); });
    ::close(p[0]);
    // The writer starts once the program waits for its first writer.
#ifdef SYS_poll
    EXPECT_TRUE(AwaitBlockedIn(pid, {SYS_poll, SYS_ppoll})) << "the program did not wait for its input";
#else
    EXPECT_TRUE(AwaitBlockedIn(pid, {SYS_ppoll})) << "the program did not wait for its input";
#endif
    ASSERT_EQ(::write(p[1], workedList.data(), workedList.size()), static_cast<ssize_t>(workedList.size()));
    ::close(p[1]);
    Result r = FinishProgram(pid, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, clean.stdoutText);
    EXPECT_EQ(ReadFile(dir / "out"), clean.out);
}

// A new output gets the mode other tools give a new file: 0666 less the
// umask.
TEST(Environment, NewOutputModeFollowsTheUmask) {
    if (UnderWine()) GTEST_SKIP() << "no Unix modes under Wine";
    TempDir dir;
    WriteFile(dir / "in", workedList);
    for (mode_t mask : {mode_t{002}, mode_t{022}, mode_t{077}}) {
        std::remove((dir / "out").c_str());
        EXPECT_EQ(RunSetUp(dir, {"in", "out"}, [mask] { ::umask(mask); }).status, 0);
        struct stat st;
        ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
    }
}

// Two files on two filesystems may share an inode number; they are still
// two files.  Two fresh tmpfs mounts in a mount namespace give that.
TEST(Environment, SameInodeOnAnotherFilesystemIsAnotherFile) {
    if (UnderWine()) GTEST_SKIP() << "Wine's server lives outside the mount namespace";
    if (::geteuid() != 0) GTEST_SKIP() << "mounting two file systems needs root";
    if (std::string(UNSHARE).empty()) GTEST_SKIP() << "unshare is not installed";
    TempDir dir;
    const Clean clean = CleanRun(dir, workedList);
    const std::string script =
        "mount -t tmpfs none a && mount -t tmpfs none b || exit 77\n"
        "cp in a/in && : > b/out || exit 78\n"
        "[ \"$(stat -c %i a/in)\" = \"$(stat -c %i b/out)\" ] || exit 77\n"
        "\"$@\" a/in b/out; status=$?\n"
        "cp b/out result; exit $status\n";
    ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "b").c_str(), 0755), 0);
    std::vector<std::string> args = {"-m", "sh", "-c", script, "sh"};
    for (const std::string& word : ProgramCommand()) args.push_back(word);
    Result r = RunTool(dir, UNSHARE, args);
    if (r.status == 77 || (r.status == 1 && r.err.find("unshare") != std::string::npos))
        GTEST_SKIP() << "no mount namespace or no equal inode numbers here: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, clean.stdoutText);
    EXPECT_EQ(ReadFile(dir / "result"), clean.out);
}

}  // namespace

namespace {

// Waits until `path` no longer holds `old` (the run has emptied it: the
// list has begun), within the run bound.
bool AwaitChange(const std::string& path, const std::string& old) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runBound);
    while (ReadFile(path) == old)
        if (std::chrono::steady_clock::now() > deadline) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

}  // namespace

// A run that would write a file another run is reading, or read one that
// another run is writing, is refused before it writes or empties anything;
// the first run's rows are exact.
TEST(Environment, NoRunCutsAnothersListShort) {
    if (UnderWine()) GTEST_SKIP() << "Windows has no FIFOs";
    if (UnderNode()) GTEST_SKIP() << "Node.js gives WebAssembly no locks";
    TempDir dir;
    const std::string list = ListOf2000Sites();
    const Clean clean = CleanRun(dir, list);
    TempDir second;
    WriteFile(second / "small", workedList);

    // The first run reads "in" and waits for the reader of its output.
    ASSERT_EQ(::mkfifo((dir / "rows").c_str(), 0644), 0);
    pid_t first = StartProgram(dir.path(), {"in", "rows"});
    ASSERT_TRUE(AwaitBlockedIn(first, {SYS_openat})) << "the first run never opened its output";
    Result r = RunProgram(second.path(), {"small", dir / "in"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "*** Output is in use by another run.\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "in"), list) << "the first run's input was changed";
    EXPECT_EQ(ReadFifo(dir / "rows"), clean.out);
    EXPECT_EQ(FinishProgram(first, dir.path()).status, 0);

    // The first run writes "held" while it waits for the rest of its list.
    const std::string oldRows = "old rows\r\n";
    WriteFile(dir / "held", oldRows);
    ASSERT_EQ(::mkfifo((dir / "list").c_str(), 0644), 0);
    first = StartProgram(dir.path(), {"list", "held"});
    int w = OpenFifoWriter(dir / "list");
    ASSERT_GE(w, 0);
    const std::size_t half = list.size() / 2;
    ASSERT_EQ(::write(w, list.data(), half), static_cast<ssize_t>(half));
    ASSERT_TRUE(AwaitChange(dir / "held", oldRows)) << "the first run never began its list";
    r = RunProgram(second.path(), {dir / "held", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "*** Input is in use by another run.\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(ReadFile(second / "x")) << "the refused run made its output";
    ASSERT_EQ(::write(w, list.data() + half, list.size() - half), static_cast<ssize_t>(list.size() - half));
    ::close(w);
    r = FinishProgram(first, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir / "held"), clean.out);
}

// A POSIX lock of another program over the whole file (fcntl, lockf) is
// seen, on the output and on the input, and the files are left as they
// were.
TEST(Environment, LocksOfOtherProgramsAreSeen) {
    if (UnderWine()) GTEST_SKIP() << "Wine's locks are tried by tests/wine_check.sh";
    if (UnderNode()) GTEST_SKIP() << "Node.js gives WebAssembly no locks";
    struct Case {
        const char* locked;
        short type;
        const char* said;
        bool byFlock = false;  // flock(1) and its like, not a POSIX lock
    };
    for (const Case& c : {Case{"out", F_WRLCK, "*** Output is in use by another run.\r\n"},
                          Case{"out", F_RDLCK, "*** Output is in use by another run.\r\n"},
                          Case{"in", F_WRLCK, "*** Input is in use by another run.\r\n"},
                          Case{"out", F_RDLCK, "*** Output is in use by another run.\r\n", true},
                          Case{"in", F_WRLCK, "*** Input is in use by another run.\r\n", true}}) {
        SCOPED_TRACE(std::string(c.locked) + (c.type == F_WRLCK ? " written" : " read") + (c.byFlock ? ", flock" : ""));
        TempDir dir;
        WriteFile(dir / "in", workedList);
        WriteFile(dir / "out", "old rows\r\n");
        int fd = ::open((dir / c.locked).c_str(), c.type == F_WRLCK ? O_RDWR : O_RDONLY);
        ASSERT_GE(fd, 0);
        struct flock whole{};
        whole.l_type = c.type;
        whole.l_whence = SEEK_SET;  // from 0 to any end
        if (c.byFlock)
            ASSERT_EQ(::flock(fd, c.type == F_WRLCK ? LOCK_EX : LOCK_SH), 0);
        else
            ASSERT_EQ(::fcntl(fd, F_SETLK, &whole), 0);
        Result r = RunProgram(dir.path(), {"in", "out"});
        ::close(fd);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.said);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir / "in"), workedList);
        EXPECT_EQ(ReadFile(dir / "out"), "old rows\r\n");
    }
}

// Writes all of `bytes` into a FIFO's writing end; false when its reader
// is gone (SIGPIPE ignored meanwhile, so that the test says so).
bool Feed(int fd, std::string_view bytes) {
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::sigaction(SIGPIPE, &before, nullptr);
    return bytes.empty();
}

// A run converting a list it reads from a FIFO, fed `fed` bytes of `list`
// and then waiting for more, with `setUp` done in its process first.  So
// the run cannot be done when a signal comes: it is in the middle of the
// list, rows written, the rest to come.  -1 when it never got there.
struct HalfwayRun {
    pid_t pid = -1;
    int writer = -1;
};
HalfwayRun StartHalfway(const TempDir& dir, const std::string& list, std::size_t fed,
                        const std::function<void()>& setUp = {}) {
    ::unlink((dir / "list").c_str());
    if (::mkfifo((dir / "list").c_str(), 0644) != 0) return {};
    HalfwayRun run{StartProgram(dir.path(), {"list", "out"}, "", {}, setUp), -1};
    run.writer = OpenFifoWriter(dir / "list");
    if (run.writer < 0 || !Feed(run.writer, std::string_view(list).substr(0, fed)) ||
        !AwaitBlockedIn(run.pid, {SYS_read}))
        return {run.pid, -1};
    return run;
}

// The program's wait status, the program killed (failing the test) if it
// runs past the bound.
int WaitStatus(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runBound);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the program ran past " << runBound << " s and was killed";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return wstatus;
}

// INT, TERM and HUP once the list has started leave whole rows, and the
// run ends by the signal, as the shell expects: a run in the middle of its
// list never passes for one that completed.  A signal the parent left
// ignored (nohup) or blocked stays so: the run completes.  Before the list
// starts the old output stays as it was.
TEST(Environment, EndingSignalsLeaveWholeRows) {
    if (UnderWine()) GTEST_SKIP() << "Windows has no such signals";
    if (UnderNode()) GTEST_SKIP() << "Node.js gives WebAssembly no signal handlers";
    TempDir dir;
    std::string list = "BEGIN_FTP_LIST\r\n";
    for (int i = 0; i < 200000; ++i)
        list += "Site   : site" + std::to_string(i) + "\r\nComment: " + std::string(150, 'c') + "\r\n";
    const Clean clean = CleanRun(dir, list);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (std::size_t fed : {std::size_t{1} << 18, std::size_t{3} << 20, std::size_t{12} << 20}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(fed) + " bytes of the list");
            HalfwayRun run = StartHalfway(dir, list, fed);
            ASSERT_GE(run.writer, 0) << "the run never read its list";
            ::kill(run.pid, signal);
            // A run that lived on would now find its list's end and exit.
            ::close(run.writer);
            const int wstatus = WaitStatus(run.pid);
            EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal)
                << "a run in the middle of its list gave status " << wstatus;
            const std::string out = ReadFile(dir / "out").value_or("");
            if (fed > (std::size_t{1} << 20)) ExpectWholeRows(out, clean.out);
            EXPECT_TRUE(out == clean.out.substr(0, out.size())) << "the output (" << out.size() << " bytes) is not rows";
            EXPECT_TRUE(out.empty() || out.ends_with("*EOR*\r\n")) << "the output ends inside a row";
        }
    }
    // What the parent asked of these signals holds: HUP ignored (nohup),
    // TERM blocked.  Sent in the middle of the list, neither ends the run.
    const std::pair<int, std::function<void()>> kept[] = {
        {SIGHUP, [] { ::signal(SIGHUP, SIG_IGN); }},
        {SIGTERM, [] {
             sigset_t term;
             sigemptyset(&term);
             sigaddset(&term, SIGTERM);
             ::sigprocmask(SIG_BLOCK, &term, nullptr);
         }},
    };
    for (const auto& [signal, setUp] : kept) {
        SCOPED_TRACE(std::string(strsignal(signal)) + " left ignored or blocked by the parent");
        HalfwayRun run = StartHalfway(dir, list, std::size_t{3} << 20, setUp);
        ASSERT_GE(run.writer, 0) << "the run never read its list";
        ::kill(run.pid, signal);
        // Past further flushes, each of which holds the signals and lets
        // them through again.
        EXPECT_TRUE(Feed(run.writer, std::string_view(list).substr(std::size_t{3} << 20)))
            << "the run ended by a signal its parent kept from it";
        ::close(run.writer);
        const Result r = FinishProgram(run.pid, dir.path());
        EXPECT_EQ(r.status, 0) << "the run ended by a signal its parent kept from it";
        EXPECT_TRUE(ReadFile(dir / "out") == clean.out);
    }
    // Before the start line: the old output, whole.
    const std::string oldRows = "old rows\r\n";
    WriteFile(dir / "out", oldRows);
    ::unlink((dir / "list").c_str());
    ASSERT_EQ(::mkfifo((dir / "list").c_str(), 0644), 0);
    pid_t pid = StartProgram(dir.path(), {"list", "out"});
    int w = OpenFifoWriter(dir / "list");
    ASSERT_GE(w, 0);
    ASSERT_EQ(::write(w, "preamble\r\n", 10), 10);
    ASSERT_TRUE(AwaitBlockedIn(pid, {SYS_read})) << "the run never read its list";
    ::kill(pid, SIGTERM);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
    ::close(w);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGTERM) << "status " << wstatus;
    EXPECT_EQ(ReadFile(dir / "out"), oldRows);
}

// A FIFO that is the input and a standard stream is refused at once: the
// run would be the only writer of its own input.
TEST(Environment, FifoInputAsAStandardStreamIsRefused) {
    if (UnderWine()) GTEST_SKIP() << "Windows has no FIFOs";
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "p").c_str(), 0644), 0);
    for (int stream : {1, 2}) {
        SCOPED_TRACE(stream);
        const std::string fifo = dir / "p";
        Result r = RunSetUp(dir, {"p", "out"}, [stream, fifo] {
            int fd = ::open(fifo.c_str(), O_RDWR);
            ::dup2(fd, stream);
        });
        EXPECT_EQ(r.status, 1);
        if (stream == 1) {
            EXPECT_EQ(r.err, "*** Input and standard output are the same file.\r\n");
        } else {
            EXPECT_EQ(r.out, "*** Input and standard error are the same file.\r\n");
            EXPECT_EQ(r.err, "");
        }
        EXPECT_FALSE(ReadFile(dir / "out")) << "the refused run made its output";
    }
}

// One name swapped between a FIFO and a regular file while runs name it
// as both files: every run ends (a run left waiting on the FIFO gets a
// writer or a reader that leaves at once), and the file is never changed.
TEST(Environment, NameSwappedBetweenFifoAndFileNeverHangs) {
    if (UnderRunner() && !UnderNode()) GTEST_SKIP() << "hundreds of starts are slow under an emulator";
    TempDir dir;
    WriteFile(dir / "file", workedList);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    pid_t swapper = ::fork();
    if (swapper == 0) {
        const std::string fifo = dir / "fifo", file = dir / "file", name = dir / "pr", spare = dir / "spare";
        for (;;) {
            for (const std::string* which : {&fifo, &file}) {
                ::unlink(spare.c_str());
                if (::link(which->c_str(), spare.c_str()) == 0) ::rename(spare.c_str(), name.c_str());
            }
        }
    }
    ASSERT_GT(swapper, 0);
    int ended = 0;
    for (int run = 0; run < 300; ++run) {
        pid_t pid = StartProgram(dir.path(), {"pr", "pr"});
        int wstatus = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(runBound);
        pid_t got = 0;
        while ((got = ::waitpid(pid, &wstatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            // A writer and a reader that come and go: a run waiting on the
            // FIFO for either goes on and ends.
            int fd = ::open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
            char drain[65536];
            while (fd >= 0 && ::read(fd, drain, sizeof drain) > 0) {
            }
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (got == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ADD_FAILURE() << "run " << run << " waited past its bound";
            break;
        }
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) <= 1) << "run " << run << ": status " << wstatus;
        ++ended;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(ended, 300);
    EXPECT_EQ(ReadFile(dir / "file"), workedList);
}

// Only a regular output is locked: two runs may write /dev/null at once.
TEST(Environment, TwoRunsIntoTheNullDevice) {
    if (UnderWine()) GTEST_SKIP() << "Windows has no FIFOs";
    TempDir dir;
    WriteFile(dir / "in", workedList);
    ASSERT_EQ(::mkfifo((dir / "list").c_str(), 0644), 0);
    pid_t first = StartProgram(dir.path(), {"list", "/dev/null"});
    int w = OpenFifoWriter(dir / "list");
    ASSERT_GE(w, 0);
    ASSERT_EQ(::write(w, workedList.data(), 20), 20);
    // The first run has its output open once it waits for more of its list.
    ASSERT_TRUE(AwaitBlockedIn(first, {SYS_read})) << "the first run never read its list";
    Result second = RunProgram(dir.path(), {"in", "/dev/null"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "");
    ASSERT_EQ(::write(w, workedList.data() + 20, workedList.size() - 20),
              static_cast<ssize_t>(workedList.size() - 20));
    ::close(w);
    EXPECT_EQ(FinishProgram(first, dir.path()).status, 0);
}
