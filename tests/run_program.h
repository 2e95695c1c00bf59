// Running the built program on fixtures and reading back what it wrote.
#pragma once

#include <sys/types.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh, empty folder that is removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::optional<std::string> ReadFile(const std::string& path);  // nullopt: no such file

struct Result {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the program with `args` in folder `dir`.  Standard output goes to
// `stdoutPath` when given (/dev/full, say), else it is captured.
Result RunProgram(const std::string& dir, const std::vector<std::string>& args,
                  const std::string& stdoutPath = "", const std::vector<std::string>& env = {});

// The same in two steps, for a test that works beside the running program.
// `inChild` runs in the new process just before the program starts, with
// the standard descriptors already set (to close one, say).
pid_t StartProgram(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& stdoutPath = "", const std::vector<std::string>& env = {},
                   const std::function<void()>& inChild = {});
// The same with a copy of the program in `dir`, for a run as another user,
// who may not reach the build folder.
pid_t StartCopyOfProgram(const std::string& dir, const std::vector<std::string>& args,
                         const std::function<void()>& inChild);
// Another program (a tracer, say) with the same standard descriptors.
pid_t StartProgramWith(const std::string& dir, const std::string& exe, const std::vector<std::string>& args);
// Waits for the program; one that runs past `runBound` seconds is killed
// and fails the test.  Returns its exit status, or -1.
Result FinishProgram(pid_t pid, const std::string& dir, bool stdoutCaptured = true);
inline constexpr int runBound = 40;
// The largest file any run may write (a test of the limit sets a lower one).
inline constexpr unsigned long fileSizeLimit = 1UL << 30;
int WaitOrKill(pid_t pid);

// The command that runs the program under test: the runner and its
// program, or the native program alone (for a script that runs it).
std::vector<std::string> ProgramCommand();

// True when the tests run another build of the program through a runner:
// TOLVANE_TEST_RUNNER (wine, say) and TOLVANE_TEST_EXE (tolvane.exe).
bool UnderRunner();
// True when that runner is Wine: a Windows build, with no /dev/full.
bool UnderWine();
// True when the program is the WebAssembly build run by Node.js
// (TOLVANE_TEST_EXE=tolvane.js): no locks, signals or poll.
bool UnderNode();

// Text with every LF turned into CR LF, as the program writes its lines.
std::string Dos(const std::string& text);

inline const std::string header =
    "\"Site\",\"Country\",\"GMT\",\"Date\",\"Source\",\"Alias\",\"Admin\",\"Organ\",\"Server\","
    "\"System\",\"URL\",\"Comment\",\"Files\",*EOR*\r\n";

// A record row from the texts of its first fields; the rest are empty.
std::string Row(const std::vector<std::string>& texts);

// The field-length report for the given lengths (field order).
std::string Report(const std::array<int, 13>& lengths);

}  // namespace testing_support
