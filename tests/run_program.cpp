/*
 * Runs the program under test in a child process with its output sent to files, waits for it
 * within a time bound and returns exit status and text for tests to compare. Every launch goes
 * through Start, which leaves .stdout and .stderr in the run's folder; FinishProgram then waits,
 * reads those files and deletes them, so it needs the same folder. Environment variables read on
 * each call choose between the native executable and one handed to a runner. The other helpers
 * manage scratch folders and files and build expected text.
 */
#include "run_program.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// Each folder's name carries the pid of the test that made it, so that
// the folders of a test killed at its time bound (whose destructors never
// ran) can be told apart and removed later (tests/sweep.cmake).
TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("tolvane-test-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away write or search permission on the folder, which would block
    // removing its entries. Errors go to ec instead of being thrown from the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    // An empty file sets failbit on s, yet str() still returns "", so empty and missing files stay
    // distinct.
    s << f.rdbuf();
    return s.str();
}

bool UnderRunner() { return std::getenv("TOLVANE_TEST_RUNNER") != nullptr; }

std::vector<std::string> ProgramCommand() {
    if (!UnderRunner()) return {TOLVANE_EXE};
    return {std::getenv("TOLVANE_TEST_RUNNER"), std::getenv("TOLVANE_TEST_EXE")};
}

bool UnderNode() {
    const char* exe = std::getenv("TOLVANE_TEST_EXE");
    return UnderRunner() && exe != nullptr && std::string_view(exe).ends_with(".js");
}

bool UnderWine() {
    const char* runner = std::getenv("TOLVANE_TEST_RUNNER");
    return runner != nullptr && std::string_view(runner).find("wine") != std::string_view::npos;
}

namespace {

// Only the parent returns from here, with the child's pid; the child either becomes the command or
// leaves through _exit, with 125 for failed setup and 126 for a failed exec.
pid_t Start(const std::vector<const char*>& command, const std::string& dir, const std::vector<std::string>& args,
            const std::string& stdoutPath, const std::vector<std::string>& env,
            const std::function<void()>& inChild) {
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const char* c : command) argv.push_back(const_cast<char*>(c));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const std::string& target = stdoutPath.empty() ? outPath : stdoutPath;
        // Opened before chdir, so a relative path is resolved against the test's own working
        // directory.
        int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(125);
        // putenv keeps the pointer rather than a copy; the strings stay alive in the child until
        // exec.
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        // No run, however faulty, fills the disk.
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (int fd : {in, out, err})
            if (fd > 2) ::close(fd);
        // The file size limit is already in force, so inChild can lower it for this run.
        if (inChild) inChild();
        ::execvp(argv[0], argv.data());
        ::_exit(126);
    }
    return pid;
}

}  // namespace

pid_t StartProgram(const std::string& dir, const std::vector<std::string>& args, const std::string& stdoutPath,
                   const std::vector<std::string>& env, const std::function<void()>& inChild) {
    const char* runner = std::getenv("TOLVANE_TEST_RUNNER");
    if (runner == nullptr) return Start({TOLVANE_EXE}, dir, args, stdoutPath, env, inChild);
    return Start({runner, std::getenv("TOLVANE_TEST_EXE")}, dir, args, stdoutPath, env, inChild);
}

pid_t StartCopyOfProgram(const std::string& dir, const std::vector<std::string>& args,
                         const std::function<void()>& inChild) {
    const char* runner = std::getenv("TOLVANE_TEST_RUNNER");
    const std::string copy = dir + "/tolvane-copy";
    std::filesystem::copy_file(runner == nullptr ? TOLVANE_EXE : std::getenv("TOLVANE_TEST_EXE"), copy,
                               std::filesystem::copy_options::overwrite_existing);
    // Read and execute for everyone lets another user start the copy or a runner load it. That
    // user also needs search permission on dir, which mkdtemp creates for its owner only.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
    if (runner == nullptr) return Start({copy.c_str()}, dir, args, "", {}, inChild);
    return Start({runner, copy.c_str()}, dir, args, "", {}, inChild);
}

// Bypasses the runner variables: exe is started directly, and whatever it should launch has to
// come in args.
pid_t StartProgramWith(const std::string& dir, const std::string& exe, const std::vector<std::string>& args) {
    return Start({exe.c_str()}, dir, args, "", {}, {});
}

Result FinishProgram(pid_t pid, const std::string& dir, bool stdoutCaptured) {
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    Result r;
    // Waiting comes first, since the output files are complete only once the program has ended.
    r.status = WaitOrKill(pid);
    r.out = stdoutCaptured ? ReadFile(outPath).value_or("") : "";
    r.err = ReadFile(errPath).value_or("");
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return r;
}

int WaitOrKill(pid_t pid) {
    // A program that hangs is killed and fails its test, so that the
    // suite neither stalls nor leaves it running.
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(runBound);
    int wstatus = 0;
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        pid_t got = ::waitpid(pid, &wstatus, WNOHANG);
        // Death by a signal gives -1, the same value as a timeout or a failed waitpid.
        if (got == pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        if (got < 0) return -1;
        if (clock::now() >= deadline) {
            // ADD_FAILURE records the failure without leaving the function, so the kill and the
            // reaping still follow.
            ADD_FAILURE() << "the program ran past " << runBound << " s and was killed";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            return -1;
        }
        std::this_thread::sleep_for(pause);
        // Short runs are noticed quickly and long ones polled rarely: the pause doubles from 50 us
        // through 3200, then stays at 5000.
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

Result RunProgram(const std::string& dir, const std::vector<std::string>& args, const std::string& stdoutPath,
                  const std::vector<std::string>& env) {
    return FinishProgram(StartProgram(dir, args, stdoutPath, env), dir, stdoutPath.empty());
}

std::string Dos(const std::string& text) {
    std::string s;
    for (char c : text) {
        // A CR already in the text is kept, so "a\r\n" would become "a\r\r\n"; pass text with bare
        // LFs.
        if (c == '\n') s += '\r';
        s += c;
    }
    return s;
}

std::string Row(const std::vector<std::string>& texts) {
    std::string row;
    // Row({"a", "b"}) gives "a","b", then eleven empty quoted fields. Texts past the thirteenth
    // are dropped, and quotes inside a text are not escaped.
    for (std::size_t i = 0; i < 13; ++i) row += "\"" + (i < texts.size() ? texts[i] : "") + "\",";
    return row + "*EOR*\r\n";
}

std::string Report(const std::array<int, 13>& lengths) {
    static const char* const names[] = {"Site",  "Country", "GMT",    "Date", "Source",  "Alias", "Admin",
                                        "Organ", "Server",  "System", "URL",  "Comment", "Files"};
    std::string s = "\r\nMaximum field lengths:\r\n";
    for (std::size_t i = 0; i < 13; ++i) {
        std::string name = names[i];
        // Pads to a 12-character column; the longest name has 7, so none is cut. Site with length
        // 4 becomes a tab, "Site", eight spaces and ": 4".
        name.resize(12, ' ');
        s += "\t" + name + ": " + std::to_string(lengths[i]) + "\r\n";
    }
    return s;
}

}  // namespace testing_support
