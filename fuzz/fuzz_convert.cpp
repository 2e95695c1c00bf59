// Fuzz target: the list conversion on arbitrary bytes.
//
// Each input is converted twice, reading it in 1 MiB blocks and in blocks
// of 1 to 16 bytes (chosen by its first byte); both must give the same
// bytes.  The result is then checked against rules that hold for every
// input: the row format, the report's figures, the number of rows, and a
// plain model of how bytes become lines.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/fields.h"
#include "convert/parser.h"
#include "run/reader.h"
#include "run/streams.h"

namespace {

using tolvane::convert::fieldCount;
using tolvane::convert::titles;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

int NewFile(const char* name) {
    int fd = ::memfd_create(name, 0);
    if (fd < 0) Fail("memfd_create");
    return fd;
}

std::string Contents(int fd) {
    std::string s(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    if (::pread(fd, s.data(), s.size(), 0) != static_cast<ssize_t>(s.size())) Fail("pread");
    return s;
}

struct Result {
    bool found;
    std::string rows;
    std::string messages;
};

Result Convert(const std::uint8_t* data, std::size_t size, std::size_t blockSize) {
    static const std::array<int, 3> fds = {NewFile("in"), NewFile("out"), NewFile("stdout")};
    for (int fd : fds)
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) Fail("ftruncate");
    if (size > 0 && ::pwrite(fds[0], data, size, 0) != static_cast<ssize_t>(size)) Fail("pwrite");

    if (!tolvane::convert::StartConversion(fds[0], fds[1], fds[2], blockSize)) Fail("no memory for the fields");
    bool found = tolvane::run::FindStart();
    if (found) tolvane::convert::ProcessList();
    tolvane::run::Flush(tolvane::run::outFile);
    tolvane::run::Flush(tolvane::run::standardOutput);
    return {found, Contents(fds[1]), Contents(fds[2])};
}

// How the reader must cut the input into lines, the plain way: CRs
// dropped, a Ctrl-Z ends it, pieces of at most 254 characters ending after
// an LF, each measured up to its first NUL; blank ones are left out.
std::vector<std::string> ModelLines(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines;
    std::string piece;
    auto endPiece = [&] {
        std::string text = piece.substr(0, piece.find('\0'));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty()) lines.push_back(text);
        piece.clear();
    };
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] == '\r') continue;
        piece += static_cast<char>(data[i]);
        if (data[i] == '\n' || piece.size() == 254) endPiece();
    }
    if (!piece.empty()) endPiece();
    return lines;
}

bool PassesColonTest(const std::string& line) { return line.size() >= 8 && line[7] == ':'; }

bool IsSiteKeyword(const std::string& line) {
    auto lower = [&](std::size_t i) { return static_cast<char>(line[i] | 0x20); };
    return lower(0) == 's' && lower(1) == 'i' && lower(2) == 't' && lower(3) == 'e' &&
           (line[4] == ' ' || line[4] == ':');
}

std::string Report(const std::array<std::size_t, fieldCount>& longest) {
    std::string s = "\r\nMaximum field lengths:\r\n";
    for (int i = 0; i < fieldCount; ++i) {
        std::string name(titles[i]);
        name.resize(12, ' ');
        s += "\t" + name + ": " + std::to_string(longest[i]) + "\r\n";
    }
    return s;
}

void CheckResult(const std::uint8_t* data, std::size_t size, const Result& r) {
    std::vector<std::string> lines = ModelLines(data, size);
    std::size_t marker = 0;
    while (marker < lines.size() && lines[marker] != tolvane::run::startMarker) ++marker;
    Check(r.found == (marker < lines.size()), "marker found where the model finds it");
    if (!r.found) {
        Check(r.rows.empty() && r.messages.empty(), "nothing written without a marker");
        return;
    }

    // What the list section must give, from its lines.
    bool header = false, siteActive = false, lastSiteEmpty = false;
    std::size_t sites = 0;
    for (std::size_t i = marker + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        bool keywordLine = PassesColonTest(line) && line.find_first_not_of(" :") != std::string::npos;
        header = header || PassesColonTest(line);
        if (keywordLine) {
            siteActive = IsSiteKeyword(line);
            if (siteActive) {
                ++sites;
                lastSiteEmpty = line.size() <= 9;
            }
        } else if (siteActive && line.size() > 9) {
            lastSiteEmpty = false;
        }
    }
    std::size_t records = sites - (sites > 0 && lastSiteEmpty ? 1 : 0);

    // The rows as written.
    const std::string& rows = r.rows;
    std::size_t pos = 0, rowCount = 0;
    std::array<std::size_t, fieldCount> longest{};
    while (pos < rows.size()) {
        for (int i = 0; i < fieldCount; ++i) {
            Check(rows.compare(pos, 1, "\"") == 0, "a field opens with a double quote");
            std::size_t close = rows.find('"', pos + 1);
            Check(close != std::string::npos, "a field closes with a double quote");
            std::size_t n = close - pos - 1;
            Check(n <= 4095, "a field holds at most 4095 characters");
            Check(rows.find_first_of("\r\n", pos + 1) > close, "no line end inside a field");
            if (rowCount == 0) {
                Check(rows.compare(pos + 1, n, titles[i]) == 0, "the header row names the fields");
            } else if (n > longest[i]) {
                longest[i] = n;
            }
            Check(rows.compare(close + 1, 1, ",") == 0, "a comma follows every field");
            pos = close + 2;
        }
        Check(rows.compare(pos, 7, "*EOR*\r\n") == 0, "a row ends in *EOR* and CR LF");
        pos += 7;
        ++rowCount;
    }
    Check(header == (rowCount > 0), "a header row exactly when a line passes the colon test");
    Check(rowCount == (header ? 1 + records : 0), "one record row per Site line, less an empty last one");

    // The messages: warnings, then the report with the figures of the rows.
    std::string report = Report(longest);
    const std::string& out = r.messages;
    Check(out.size() >= report.size() && out.compare(out.size() - report.size(), report.size(), report) == 0,
          "the report ends standard output and matches the rows");
    for (std::size_t at = 0; at < out.size() - report.size();) {
        Check(out.compare(at, 4, "*** ") == 0, "every other message is a warning");
        std::size_t end = out.find("\r\n", at);
        Check(end != std::string::npos && end + 2 <= out.size() - report.size(), "warnings end in CR LF");
        at = end + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Result whole = Convert(data, size, tolvane::run::defaultBlockSize);
    Result tiny = Convert(data, size, 1 + (size > 0 ? data[0] % 16 : 0));
    Check(whole.found == tiny.found && whole.rows == tiny.rows && whole.messages == tiny.messages,
          "the block size changes nothing");
    CheckResult(data, size, whole);
    return 0;
}
