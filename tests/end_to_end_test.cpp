// The built program on small fixtures: output file (or its absence),
// standard output, standard error and exit status, byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "in_process.h"
#include "run_program.h"

using namespace testing_support;

namespace {

// Drives a converter that turns a list of keyword lines into rows of thirteen fields, and holds it
// to the exact texts built here. Small helpers make the inputs and the messages expected for them;
// Cases() gathers both into one table, which two parameterised suites read. One suite runs the
// program in a temporary directory holding the case's files, the other calls the conversion inside
// the test process and skips cases about arguments or files. The separate tests at the end cover
// what a table row cannot express: links, directories, devices that refuse writes, failing memory
// and the bundled example. Expected line numbers and field lengths follow from the inputs, so a
// changed input needs both worked out again.
const std::string usage = "usage: tolvane <infile> <outfile>\r\n";
// Expected on standard output together with status 1. An output file that did not exist is then
// left created and empty, while one that did exist keeps its content; the start marker cases check
// both.
const std::string neverFound = "*** Never found 'BEGIN_FTP_LIST' string.\r\n";
const std::string sameFile = "*** Input and output are the same file.\r\n";
// The report gives the longest text of each field over the rows written. Widths left out at the
// end count as zero, so the empty list is what a run without any row reports.
const std::string zeros = Report({});

// `line` counts from the top of the input, preamble and marker included, and each piece of a long
// line counts as one. `keyword` is quoted as the program cuts it, so it may hold blanks, colons or
// a tab: "  Site : x" is reported as '  Site'.
std::string Unrecognized(int line, const std::string& keyword) {
    return "*** Unrecognized keyword at line " + std::to_string(line) + ": '" + keyword + "'\r\n";
}
// `line` is the number of the first piece. A line of 600 characters that starts at 3 takes the
// numbers 3, 4 and 5 but gives one warning, for 3, and the line after it is number 6.
std::string LongLine(int line) {
    return "*** Line " + std::to_string(line) + " is longer than 254 characters: split into pieces\r\n";
}
// `line` is where the field's text first fails to fit. Later text for the same field of the same
// record is dropped without another message; the next record can give one again.
std::string Truncated(const std::string& field, int line) {
    return "*** Field '" + field + "' truncated to 4095 characters at line " + std::to_string(line) + "\r\n";
}
std::string List(const std::string& body) { return Dos("BEGIN_FTP_LIST\n" + body); }
std::string S(std::size_t n, char c) { return std::string(n, c); }

const std::string workedInput = Dos(
    "Any preamble text\n"
    "BEGIN_FTP_LIST\n"
    "Site   : alpha\n"
    "Country: Testland\n"
    "Comment: first part\n"
    "         second part\n"
    "Foo    : ignored\n"
    "         also ignored\n"
    "site   : beta\n"
    "Files  : a \"b\" c\n");
// The continuation joins its Comment with one space, the line after "Foo" is dropped along with
// it, and the double quotes come out as apostrophes. Row takes the texts in column order, and
// those left out at the end are empty.
const std::string workedOutput =
    header + Row({"alpha", "Testland", "", "", "", "", "", "", "", "", "", "first part second part"}) +
    Row({"beta", "", "", "", "", "", "", "", "", "", "", "", "a 'b' c"});
// The widths are maxima over both rows: "alpha" beats "beta" with 5, "Testland" has 8, the joined
// comment 10 + 1 + 11 = 22 and the Files text 7.
const std::string workedStdout = Unrecognized(7, "Foo") + Report({5, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 22, 7});

// Keyword lines that fill one field to `total` characters with no separator;
// `head` is the keyword line up to column 9.
std::string FillField(const std::string& head, std::size_t total) {
    std::string lines;
    // 4095 gives sixteen lines of 245 characters and one of 175. The step takes off the same
    // minimum that the body writes, so the unsigned `total` lands on exactly zero and cannot wrap.
    // A total of zero gives no line.
    for (; total > 0; total -= std::min<std::size_t>(total, 245))
        lines += head + S(std::min<std::size_t>(total, 245), 'a') + "\n";
    return lines;
}
std::string FillComment(std::size_t total) { return FillField("Comment: ", total); }
// A record row whose Comment (field 11) and Files (field 12) are given.
std::string CommentRow(const std::string& site, const std::string& comment, const std::string& files = "") {
    return Row({site, "", "", "", "", "", "", "", "", "", "", comment, files});
}
// One record whose Comment gets a keyword line and `k` continuation lines
// of 245 characters each; the text as it would be without a limit.  The
// lines are 254 characters long, so each is followed by a blank piece that
// is counted as a line of its own.
std::string LongComment(const std::string& site, int k, std::string& text) {
    std::string lines = "Site   : " + site + "\nComment: " + S(245, 'a') + "\n";
    // Assigned, not appended: whatever the caller's string held before is gone.
    text = S(245, 'a');
    for (int i = 0; i < k; ++i) {
        // Runs through 'b' to 'u' and never repeats the letter of the line before, so a piece that
        // is lost, doubled or swapped shows in the comparison.
        char c = static_cast<char>('b' + i % 20);
        lines += "         " + S(245, c) + "\n";
        // Each continuation adds 246 characters to the field, the separating space included, so
        // after `k` of them the unlimited text is 245 + 246 * k long.
        text += " " + S(245, c);
    }
    return lines;
}

// One run and what must come of it. The table fills it with designated initializers, which must
// follow the order of declaration, so a member put in elsewhere than at its place in the
// initializers does not compile. Members not named keep their defaults: status 0 and nothing on
// either stream.
struct Case {
    // Also names the test, by way of TestName. Two names that differ only in punctuation become
    // the same test name, which GoogleTest refuses.
    std::string name = {};
    // Without a value no file is written at all; an empty string writes an empty file.
    std::optional<std::string> input = {};  // written to "in"
    // `{}` and `""` are different expectations: the first says the file must not exist, the second
    // that it exists and is empty.
    std::optional<std::string> out = {};    // expected content of "out"; nullopt: not created
    std::string stdoutText = {};
    std::string stderrText = {};
    int status = 0;
    // Relative names are resolved in the case's own directory. A case that gives any other list is
    // left out of InProcessTable.
    std::vector<std::string> args = {"in", "out"};
    std::optional<std::string> existingOut = std::nullopt;  // "out" before the run
    // Where Windows gives another reason on purpose (a name it does not
    // allow), the report it gives.
    std::optional<std::string> stderrOnWindows = std::nullopt;
    // For a case of megabytes: makes the whole case when its test runs,
    // not in every test process that lists the cases.
    std::function<Case()> make = {};
};

// A failing case is shown by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Equal bytes, or where they first differ: a diff of megabytes would take
// longer than the run.
::testing::AssertionResult SameBytes(const std::optional<std::string>& got, const std::optional<std::string>& want) {
    // Two absent files are equal too, so past this line at most one side is missing.
    if (got == want) return ::testing::AssertionSuccess();
    if (!got || !want) return ::testing::AssertionFailure() << (got ? "a file that should not exist" : "no file");
    std::size_t at = 0;
    while (at < got->size() && at < want->size() && (*got)[at] == (*want)[at]) ++at;
    // Starts the excerpt up to 40 bytes before the difference for context. The test for `at < 40`
    // keeps the unsigned subtraction from wrapping.
    const std::size_t from = at < 40 ? 0 : at - 40;
    // When one text is the beginning of the other, `at` is the length of the shorter. `from` is
    // never beyond either end, so both substr calls are in range and simply give less than 120
    // bytes near the end.
    return ::testing::AssertionFailure() << "first difference at byte " << at << " of " << got->size() << " (expected "
                                         << want->size() << ")\n  got:      " << ::testing::PrintToString(got->substr(from, 120))
                                         << "\n  expected: " << ::testing::PrintToString(want->substr(from, 120));
}

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        // Command line and files.
        {.name = "no arguments", .input = "x", .out = {}, .stdoutText = usage, .status = 1, .args = {}},
        {.name = "one argument", .input = "x", .out = {}, .stdoutText = usage, .status = 1, .args = {"in"}},
        {.name = "three arguments", .input = workedInput, .out = "keep", .stdoutText = usage, .status = 1,
         .args = {"in", "out", "x"}, .existingOut = "keep"},
        {.name = "missing input", .input = {}, .out = "keep", .stderrText = "nope: No such file or directory\r\n",
         .status = 1, .args = {"nope", "out"}, .existingOut = "keep"},
        {.name = "missing input whose name holds an LF", .input = {}, .out = {},
         .stderrText = "no\r\npe: No such file or directory\r\n", .status = 1, .args = {"no\npe", "out"},
         .stderrOnWindows = "no\r\npe: Invalid argument\r\n"},  // no Windows name holds an LF
        {.name = "empty input name", .input = {}, .out = {}, .stderrText = "No such file or directory\r\n",
         .status = 1, .args = {"", "out"}},
        {.name = "output cannot be opened", .input = workedInput, .out = {},
         .stderrText = "no/such/out: No such file or directory\r\n", .status = 1, .args = {"in", "no/such/out"}},
        {.name = "empty output name", .input = workedInput, .out = {},
         .stderrText = "No such file or directory\r\n", .status = 1, .args = {"in", ""}},

        // The start marker.
        {.name = "no marker", .input = Dos("one\ntwo\n"), .out = "", .stdoutText = neverFound, .status = 1},
        {.name = "empty input leaves an existing output as it was", .input = "", .out = "old rows",
         .stdoutText = neverFound, .status = 1, .existingOut = "old rows"},
        {.name = "names swapped: the list named as the output is kept", .input = workedOutput,
         .out = workedInput, .stdoutText = neverFound, .status = 1, .existingOut = workedInput},
        {.name = "marker in small letters", .input = Dos("begin_ftp_list\nSite   : a\n"), .out = "",
         .stdoutText = neverFound, .status = 1},
        {.name = "marker with a trailing blank", .input = Dos("BEGIN_FTP_LIST \nSite   : a\n"), .out = "",
         .stdoutText = neverFound, .status = 1},
        {.name = "marker at the end of a longer line", .input = Dos("xBEGIN_FTP_LIST\nSite   : a\n"), .out = "",
         .stdoutText = neverFound, .status = 1},
        {.name = "marker behind a ctrl-z", .input = "x\r\n\x1a" "BEGIN_FTP_LIST\r\nSite   : a\r\n", .out = "",
         .stdoutText = neverFound, .status = 1},
        {.name = "marker last, without line end", .input = "\r\n\r\nBEGIN_FTP_LIST", .out = "",
         .stdoutText = zeros},
        {.name = "no line with a colon in column 8", .input = List("Site: a\nCountry : b\n\n"), .out = "",
         .stdoutText = zeros},
        {.name = "marker as the second piece of a line", .input = Dos(S(254, 'x') + "BEGIN_FTP_LIST\nSite   : a\n"),
         .out = header + Row({"a"}), .stdoutText = Report({1})},

        // The worked example, with DOS and with Unix line ends.
        {.name = "worked example", .input = workedInput, .out = workedOutput, .stdoutText = workedStdout,
         .existingOut = "an older file, longer than the new rows, that must be emptied first\r\n" + S(1000, 'x')},
        {.name = "worked example with LF line ends",
         .input = "Any preamble text\nBEGIN_FTP_LIST\nSite   : alpha\nCountry: Testland\nComment: first part\n"
                  "         second part\nFoo    : ignored\n         also ignored\nsite   : beta\nFiles  : a \"b\" c",
         .out = workedOutput, .stdoutText = workedStdout},

        // Columns 8, 9 and 10.
        {.name = "fields before the first Site; keyword line ending at column 8",
         .input = List("Country:\n         more\nSite   : s\n"), .out = header + Row({"s", "more"}),
         .stdoutText = Report({1, 4})},
        {.name = "column 9 is never text", .input = List("Site   :alpha\n"), .out = header + Row({"lpha"}),
         .stdoutText = Report({4})},
        {.name = "colon in column 5 continues the field", .input = List("Site   : a\nSite: more text\n"),
         .out = header + Row({"a e text"}), .stdoutText = Report({8})},
        {.name = "keyword lines join without space, continuations with one",
         .input = List("Site   : s\nComment: ab\nComment: cd\n         ef\n   x\n" + S(12, ' ') + "\n"),
         .out = header + Row({"s", "", "", "", "", "", "", "", "", "", "", "abcd ef     "}),
         .stdoutText = Report({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12})},
        {.name = "blank lines add nothing", .input = List("Site   : s\n\n\n         t\n\r\n"),
         .out = header + Row({"s t"}), .stdoutText = Report({3})},
        {.name = "spaces before the colon only: continuation", .input = List("Site   : s\n       :   \n"),
         .out = header + Row({"s   "}), .stdoutText = Report({4})},

        // The keyword token.
        {.name = "blanks then colon then a word", .input = List("Site   : s\n       : word\n         dropped\n"),
         .out = header + Row({"s"}), .stdoutText = Unrecognized(3, "       : word") + Report({1})},
        // A token past column 8 with more text after it: cut, and longer
        // than any name.
        {.name = "blanks then colon then a word and more", .input = List("Site   : s\n       : word and more\n"),
         .out = header + Row({"s"}), .stdoutText = Unrecognized(3, "       : word") + Report({1})},
        {.name = "colons then a long token and more", .input = List("Site   : s\n::::::::Sitesites more\n"),
         .out = header + Row({"s"}), .stdoutText = Unrecognized(3, "::::::::Sitesites") + Report({1})},
        {.name = "blanks before the keyword", .input = List("Site   : s\n  Site : x\n"), .out = header + Row({"s"}),
         .stdoutText = Unrecognized(3, "  Site") + Report({1})},
        {.name = "blanks before the keyword, the colon ends it",
         .input = List("Site   : s\n  Admin: x\n"), .out = header + Row({"s"}),
         .stdoutText = Unrecognized(3, "  Admin") + Report({1})},
        {.name = "tab is no delimiter", .input = List("Site\t  : x\n"), .out = header,
         .stdoutText = Unrecognized(2, "Site\t") + Report({})},
        {.name = "token cut at its space", .input = List("Foo bar: x y\n"), .out = header,
         .stdoutText = Unrecognized(2, "Foo") + Report({})},
        {.name = "token cut at an early colon", .input = List("Site:ab:text\n"), .out = header + Row({"ext"}),
         .stdoutText = Report({3})},
        {.name = "keyword case folded", .input = List("SITE   : a\ncountry: b\nCOUNTRY: c\nSites  : d\n"),
         .out = header + Row({"a", "bc"}), .stdoutText = Unrecognized(5, "Sites") + Report({1, 2})},
        {.name = "second marker is a continuation", .input = List("Site   : s\nBEGIN_FTP_LIST\n"),
         .out = header + Row({"s _LIST"}), .stdoutText = Report({7})},
        {.name = "true line numbers, continuations dropped after unknown keyword",
         .input = Dos("\n\nBEGIN_FTP_LIST\n\nSite   : a\n\nBogus  : x\n         dropped\nURL    : u\n         more\n"),
         .out = header + Row({"a", "", "", "", "", "", "", "", "", "", "u more"}),
         .stdoutText = Unrecognized(7, "Bogus") + Report({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6})},
        {.name = "line numbers past 32767", .input = Dos(S(40000, '\n') + "BEGIN_FTP_LIST\nBogus  : x\n"),
         .out = header, .stdoutText = Unrecognized(40002, "Bogus") + Report({})},

        // Records.
        {.name = "last entry with empty Site is not written", .input = List("Site   : a\nSite   :\nCountry: c\n"),
         .out = header + Row({"a"}), .stdoutText = Report({1})},
        {.name = "no Site line: header only", .input = List("Country: c\nComment: d\n"), .out = header,
         .stdoutText = Report({})},
        {.name = "empty Site inside the list is written",
         .input = List("Site   :\nCountry: c\nSite   : b\n"), .out = header + Row({"", "c"}) + Row({"b"}),
         .stdoutText = Report({1, 1})},
        {.name = "last line without line end", .input = "BEGIN_FTP_LIST\r\nSite   : a", .out = header + Row({"a"}),
         .stdoutText = Report({1})},
        {.name = "ctrl-z ends the list", .input = "BEGIN_FTP_LIST\r\nSite   : a\r\n\x1aSite   : b\r\n",
         .out = header + Row({"a"}), .stdoutText = Report({1})},
        // A double quote as a text's last character, at each length of a
        // line around the reader's 16- and 32-byte steps, with CR LF and
        // with LF alone.
        {.name = "a double quote as the last character",
         .input = List("Site   : a\"\nURL    : " + S(6, 'u') + "\"\nFiles  : " + S(22, 'f') + "\"\nDate   : " +
                       S(23, 'd') + "\"\nAdmin  : " + S(54, 'm') + "\"\nOrgan  : " + S(244, 'o') + "\"\n"),
         .out = header + Row({"a'", "", "", S(23, 'd') + "'", "", "", S(54, 'm') + "'", S(244, 'o') + "'", "", "",
                              S(6, 'u') + "'", "", S(22, 'f') + "'"}),
         .stdoutText = Report({2, 0, 0, 24, 0, 0, 55, 245, 0, 0, 7, 0, 23})},
        {.name = "only the double quote changes, not its neighbours or 0xA2",
         .input = List("Site   : !\"#\xa2\"\x22" + S(20, '"') + "\xa2\n"),
         .out = header + Row({"!'#\xa2''" + S(20, '\'') + "\xa2"}),
         .stdoutText = Report({27})},
        {.name = "a double quote as the last character, LF line ends",
         .input = "BEGIN_FTP_LIST\nSite   : a\"\nURL    : " + S(6, 'u') + "\"\nFiles  : " + S(22, 'f') + "\"\n",
         .out = header + Row({"a'", "", "", "", "", "", "", "", "", "", S(6, 'u') + "'", "", S(22, 'f') + "'"}),
         .stdoutText = Report({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 23})},
        // Bytes above 0x7F are themselves, never their ASCII halves: 0xA0
        // is no space, 0xBA no colon, 0xD3 no S.
        {.name = "bytes above 0x7f in a keyword",
         .input = List("Site\xa0  : x\nSite\xba  : y\n\xd3ite   : z\n"),
         .out = header,
         .stdoutText = Unrecognized(2, "Site\xa0") + Unrecognized(3, "Site\xba") + Unrecognized(4, "\xd3ite") + zeros},
        {.name = "a keyword line that starts with a colon is no continuation",
         .input = List("Site   : a\n:Admin : x\n         dropped\n"),
         .out = header + Row({"a"}),
         .stdoutText = Unrecognized(3, ":Admin") + Report({1})},
        {.name = "a quote is still replaced after the field is continued",
         .input = List("Site   : s\nComment: a \"b\"\n         c\nComment: d\n" + S(9, ' ') + S(40, 'e') + "\n"),
         .out = header + CommentRow("s", "a 'b' cd " + S(40, 'e')), .stdoutText = Report({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 49})},
        {.name = "quotes become apostrophes, nothing else changes",
         .input = List("Site   : a\"b\"c, d\t'e':f\n"), .out = header + Row({"a'b'c, d\t'e':f"}),
         .stdoutText = Report({14})},

        // Lines longer than a piece.
        {.name = "long continuation line",
         .input = List("Site   : s\n" + S(9, ' ') + S(300, 'c') + "\n"),
         .out = header + Row({"s " + S(245, 'c') + " " + S(46, 'c')}),
         .stdoutText = LongLine(3) + Report({294})},
        {.name = "254 characters is not long", .input = List("Site   : s\n" + S(9, ' ') + S(245, 'c') + "\n"),
         .out = header + Row({"s " + S(245, 'c')}), .stdoutText = Report({247})},
        {.name = "second piece is a keyword line, warned first",
         .input = List("Site   : s\n" + S(254, 'z') + "Bogus  : x\n" + S(254, 'z') + "Country: far\n"),
         .out = header + Row({"s " + S(245, 'z'), "far"}),
         .stdoutText = LongLine(3) + Unrecognized(4, "Bogus") + LongLine(5) + Report({247, 3})},
        {.name = "one warning however many pieces",
         .input = List("Site   : s\n" + S(600, 'w') + "\nBogus  : x\n"),
         .out = header + Row({"s " + S(245, 'w') + " " + S(245, 'w') + " " + S(83, 'w')}),
         .stdoutText = LongLine(3) + Unrecognized(6, "Bogus") + Report({577})},
        {.name = "long line before the first keyword line is warned",
         .input = List(S(300, 'x') + "\nSite   : a\n"), .out = header + Row({"a"}),
         .stdoutText = LongLine(2) + Report({1})},
        {.name = "the marker line never warns, whatever follows its NUL",
         .input = std::string("BEGIN_FTP_LIST\0", 15) + S(300, 'x') + "\r\nSite   : a\r\n",
         .out = header + Row({"a"}), .stdoutText = Report({1})},
        {.name = "long lines before the list are not warned",
         .input = Dos(S(300, 'p') + "\nBEGIN_FTP_LIST\n"), .out = "", .stdoutText = zeros},
        {.name = "long line of dropped crs is not long",
         .input = List("Site   : s\n" + S(9, ' ') + S(245, 'c') + S(40, '\r') + "\n"),
         .out = header + Row({"s " + S(245, 'c')}), .stdoutText = Report({247})},
    };

    // Fields past their 4095 characters.
    std::string first, second;
    std::string input = LongComment("s", 20, first) + LongComment("t", 17, second);
    cases.push_back({.name = "field truncated, once per record",
                     .input = List(input),
                     .out = header + Row({"s", "", "", "", "", "", "", "", "", "", "", first.substr(0, 4095)}) +
                            Row({"t", "", "", "", "", "", "", "", "", "", "", second.substr(0, 4095)}),
                     .stdoutText = Truncated("Comment", 35) + Truncated("Comment", 78) +
                                   Report({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4095})});
    cases.push_back({.name = "a full field takes no separator",
                     .input = List("Site   : s\n" + FillComment(4095) + S(9, ' ') + "\nComment: \n"),
                     .out = header + Row({"s", "", "", "", "", "", "", "", "", "", "", S(4095, 'a')}),
                     .stdoutText = Truncated("Comment", 36) + Report({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4095})});

    cases.push_back({.name = "a short append at the edge of the room is cut to the limit",
                     .input = List("Site   : s\n" + FillComment(4064) + "Comment: " + S(32, 'b') + "\n"),
                     .out = header + CommentRow("s", S(4064, 'a') + S(31, 'b')),
                     .stdoutText = Truncated("Comment", 36) + Report({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4095})});
    std::string continued = "Site   : s\nComment: " + S(70, 'a') + "\n", kept = S(70, 'a');
    for (int i = 0; i < 20; ++i) continued += S(9, ' ') + S(200, 'b') + "\n", kept += " " + S(200, 'b');
    cases.push_back({.name = "a double quote in the kept part of a cut append",
                     .input = List(continued + S(9, ' ') + "ab\"cdefgh\n"),
                     .out = header + CommentRow("s", kept + " ab'c"),
                     .stdoutText = Truncated("Comment", 24) + Report({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4095})});
    cases.push_back({.name = "truncation is said for each field",
                     .input = List("Site   : s\n" + FillComment(4100) + FillField("Files  : ", 4100)),
                     .out = header + CommentRow("s", S(4095, 'a'), S(4095, 'a')),
                     .stdoutText = Truncated("Comment", 35) + Truncated("Files", 68) +
                                   Report({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4095, 4095})});

    // Rows with every field but Site full: 24 of them, 1.2 MB, cross the
    // output buffer's edge, so one is written only after the buffer before
    // it has gone out.
    cases.push_back({.name = "records with twelve full fields past the output buffer", .make = [] {
        std::string full, fullRows = header;
        for (int record = 0; record < 24; ++record) {
            const std::string site = "s" + std::to_string(record);
            full += "Site   : " + site + "\n";
            for (int field = 1; field < 13; ++field) {
                static const char* const heads[] = {"", "Country: ", "GMT    : ", "Date   : ", "Source : ", "Alias  : ",
                                                    "Admin  : ", "Organ  : ", "Server : ", "System : ", "URL    : ",
                                                    "Comment: ", "Files  : "};
                full += FillField(heads[field], 4095);
            }
            fullRows += Row({site, S(4095, 'a'), S(4095, 'a'), S(4095, 'a'), S(4095, 'a'), S(4095, 'a'), S(4095, 'a'),
                             S(4095, 'a'), S(4095, 'a'), S(4095, 'a'), S(4095, 'a'), S(4095, 'a'), S(4095, 'a')});
        }
        return Case{.name = "records with twelve full fields past the output buffer",
                    .input = List(full),
                    .out = fullRows,
                    .stdoutText = Report({3, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095})};
    }});

    // Rows with all thirteen fields full, the longest a row can be: at the
    // twentieth the buffer has less room left than a whole row.
    cases.push_back({.name = "records with all thirteen fields full past the output buffer", .make = [] {
        static const char* const heads[] = {"Site   : ", "Country: ", "GMT    : ", "Date   : ", "Source : ",
                                            "Alias  : ", "Admin  : ", "Organ  : ", "Server : ", "System : ",
                                            "URL    : ", "Comment: ", "Files  : "};
        static_assert(std::size(heads) == 13);
        // Site's own lines would each start a record: its text goes on in
        // continuation lines, a space before each.
        std::string site = S(245, 'a'), siteLines = "Site   : " + site + "\n";
        while (site.size() < 4095) {
            const std::size_t k = std::min<std::size_t>(245, 4095 - site.size() - 1);
            site += " " + S(k, 'a');
            siteLines += "         " + S(k, 'a') + "\n";
        }
        std::vector<std::string> texts(13, S(4095, 'a'));
        texts[0] = site;
        std::string full, fullRows = header;
        for (int record = 0; record < 24; ++record) {
            full += siteLines;
            for (std::size_t field = 1; field < 13; ++field) full += FillField(heads[field], 4095);
            fullRows += Row(texts);
        }
        return Case{.name = "records with all thirteen fields full past the output buffer",
                    .input = List(full),
                    .out = fullRows,
                    .stdoutText = Report({4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095, 4095,
                                          4095})};
    }});

    // More Site lines than a 16-bit count holds.
    cases.push_back({.name = "65537 records", .make = [] {
        std::string sites = "BEGIN_FTP_LIST\r\n", siteRows = header;
        for (int i = 0; i <= 65536; ++i) {
            sites += "Site   : " + std::to_string(i) + "\r\n";
            siteRows += Row({std::to_string(i)});
        }
        return Case{.name = "65537 records", .input = sites, .out = siteRows, .stdoutText = Report({5})};
    }});

    // Warnings past standard output's buffer, written to a file.
    std::string bogus = "Site   : s\n", warnings;
    for (int i = 0; i < 2000; ++i) bogus += "Bogus  : x\n", warnings += Unrecognized(i + 3, "Bogus");
    cases.push_back({.name = "warnings beyond standard output's buffer", .input = List(bogus),
                     .out = header + Row({"s"}), .stdoutText = warnings + Report({1})});
    return cases;
}

// One test per case, named after it: --gtest_filter='Table/EndToEndTable.Case/a_double_quote*'.
class EndToEndTable : public ::testing::TestWithParam<Case> {};

// GoogleTest accepts only letters, digits and underscores here. The cast matters where char is
// signed: std::isalnum is undefined for negative values other than EOF.
std::string TestName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, EndToEndTable, ::testing::ValuesIn(Cases()), TestName);

// The parser's and the writer's rules without a process: each case that is
// a conversion of "in" into "out" (no failure of a file, no argument of its
// own), converted in the test process.  The start marker missing is
// main's to report: here it is only not found.  An output that was there
// before is the program's to empty: here each conversion starts with an
// empty one.
bool IsConversion(const Case& c) {
    return c.input && c.args == std::vector<std::string>{"in", "out"} && c.stderrText.empty() &&
           (c.status == 0 || (c.out == std::string() && !c.existingOut));
}

// The cases made when their test runs are all conversions (checked there).
std::vector<Case> Conversions() {
    std::vector<Case> conversions;
    for (Case& c : Cases())
        if (c.make || IsConversion(c)) conversions.push_back(std::move(c));
    return conversions;
}

// The parser's and the writer's rules without a process: each case that is
// a conversion of "in" into "out" (no failure of a file, no argument of its
// own), converted in the test process.  The start marker missing is
// main's to report: here it is only not found.
class InProcessTable : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Table, InProcessTable, ::testing::ValuesIn(Conversions()), TestName);

TEST_P(InProcessTable, Case) {
    const Case c = GetParam().make ? GetParam().make() : GetParam();
    ASSERT_TRUE(IsConversion(c)) << "a case made when its test runs must be a conversion of a list alone";
    const Converted got = ConvertInProcess(*c.input);
    if (c.status != 0) {
        EXPECT_FALSE(got.found);
        EXPECT_EQ(got.rows, "");
        return;
    }
    EXPECT_TRUE(got.found);
    EXPECT_TRUE(got.rows == c.out) << "the rows differ from byte "
                                   << std::mismatch(got.rows.begin(), got.rows.end(), c.out->begin(), c.out->end())
                                              .first - got.rows.begin();
    EXPECT_EQ(got.messages, c.stdoutText);
}

// Sets up the case's files in a new directory, runs the program there and then compares the
// status, both streams and the files left behind.
TEST_P(EndToEndTable, Case) {
    {
        // Cases with `make` are built only now, so their megabytes live no longer than this block.
        const Case c = GetParam().make ? GetParam().make() : GetParam();
        TempDir dir;
        if (c.input) WriteFile(dir / "in", *c.input);
        if (c.existingOut) WriteFile(dir / "out", *c.existingOut);
        Result r = RunProgram(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(SameBytes(r.out, c.stdoutText));
        EXPECT_EQ(r.err, UnderWine() && c.stderrOnWindows ? *c.stderrOnWindows : c.stderrText);
        // An absent file reads as no value, so this one comparison covers the content as well as a
        // file that must not have been created.
        EXPECT_TRUE(SameBytes(ReadFile(dir / "out"), c.out));
        if (c.input) {
            EXPECT_EQ(ReadFile(dir / "in"), c.input) << "the input is never changed";
        }
    }
}

TEST(EndToEnd, SameFileIsRefused) {
    TempDir dir;
    WriteFile(dir / "in", workedInput);
    // A relative link target is resolved from the directory of the link, so "soft" leads to the
    // "in" beside it.
    ASSERT_EQ(::symlink("in", (dir / "soft").c_str()), 0);
    ASSERT_EQ(::link((dir / "in").c_str(), (dir / "hard").c_str()), 0);
    // Four names for one file: its own, a symbolic link, a hard link and another spelling of the
    // path. Comparing the names as text would catch only the first.
    for (const char* name : {"in", "soft", "hard", "./in"}) {
        Result r = RunProgram(dir.path(), {"in", name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, sameFile) << name;
        EXPECT_EQ(r.err, "") << name;
        // Shows that the refusal comes before the output is opened for writing, which would have
        // emptied the input.
        EXPECT_EQ(ReadFile(dir / "in"), workedInput) << name;
    }
    // A plain return and not GTEST_SKIP, so the checks above still count as a passed test.
    if (UnderWine()) return;
    // Devices are not checked: /dev/null may be both.
    Result r = RunProgram(dir.path(), {"/dev/null", "/dev/null"});
    // The status alone would fit a refusal too. The message tells them apart: the empty device was
    // read, and no marker was found in it.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, neverFound);
}

// A name longer than the system takes (a part of more than 255 bytes, or
// a whole of more than 4095) is refused before any file is opened or
// made, for the input and the output alike: never cut to a name that
// fits, which could be another file.
TEST(EndToEnd, NamesLongerThanTheSystemTakesAreRefused) {
    if (UnderWine()) GTEST_SKIP() << "Windows counts a name's length in UTF-16 units";
    // The C library of the WebAssembly build words the reason its own way.
    const std::string tooLong = UnderNode() ? "Filename too long" : "File name too long";
    TempDir dir;
    WriteFile(dir / "in", workedInput);
    const std::string fits(255, 'd'), precious = "precious\r\n";
    WriteFile(dir / fits, precious);
    std::string accents;
    for (int i = 0; i < 128; ++i) accents += "\xc3\xa9";  // 128 letters, 256 bytes
    std::string deep = "sub";
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    while (deep.size() <= 4095) deep += "/./" + std::string(200, 'p');
    for (const std::string& name : {fits + "d", fits + "dd", accents, deep}) {
        for (bool asOutput : {true, false}) {
            SCOPED_TRACE(std::to_string(name.size()) + (asOutput ? " bytes, the output" : " bytes, the input"));
            Result r = RunProgram(dir.path(), asOutput ? std::vector<std::string>{"in", name}
                                                       : std::vector<std::string>{name, "out"});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, name + ": " + tooLong + "\r\n");
            EXPECT_EQ(ReadFile(dir / fits), precious);
            EXPECT_FALSE(ReadFile(dir / "out")) << "the output was made";
        }
    }
    int made = 0;  // besides the captured streams, .stdout and .stderr
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        made += entry.path().filename().string().starts_with(".") ? 0 : 1;
    EXPECT_EQ(made, 3) << "only in, the 255-byte file and sub";
}

TEST(EndToEnd, DirectoryAsInputIsAFailedOpen) {
    TempDir dir;
    WriteFile(dir / "in", workedInput);
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    Result r = RunProgram(dir.path(), {"sub", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sub: Is a directory\r\n");
    // A folder as the output is no file to write either.
    r = RunProgram(dir.path(), {"in", "sub"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sub: Is a directory\r\n");
    // Only the first run named "out" as its output, so its absence shows that an input that cannot
    // be opened keeps the output from being created.
    EXPECT_FALSE(ReadFile(dir / "out"));
}

TEST(EndToEnd, FailedWritesAreNeverSuccess) {
    if (UnderWine()) GTEST_SKIP() << "Windows has no /dev/full";
    TempDir dir;
    WriteFile(dir / "in", workedInput);

    Result full = RunProgram(dir.path(), {"in", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, workedStdout);
    EXPECT_EQ(full.err, "/dev/full: No space left on device\r\n");

    // Both streams into one file: what standard output holds comes before
    // the error report.
    pid_t pid = StartProgram(dir.path(), {"in", "/dev/full"}, dir / "log", {}, [] { ::dup2(1, 2); });
    EXPECT_EQ(FinishProgram(pid, dir.path(), false).status, 1);
    EXPECT_EQ(ReadFile(dir / "log"), workedStdout + "/dev/full: No space left on device\r\n");

    // Rows beyond one output buffer: the failure is found mid-run, before
    // the report.
    std::string big = "BEGIN_FTP_LIST\r\n";
    for (int i = 0; i < 20000; ++i) big += "Site   : site" + std::to_string(i) + "\r\nComment: " + S(100, 'c') + "\r\n";
    WriteFile(dir / "big", big);
    Result fullMidRun = RunProgram(dir.path(), {"big", "/dev/full"});
    EXPECT_EQ(fullMidRun.status, 1);
    EXPECT_EQ(fullMidRun.out, "");
    EXPECT_EQ(fullMidRun.err, "/dev/full: No space left on device\r\n");

    Result noStdout = RunProgram(dir.path(), {"in", "out"}, "/dev/full");
    EXPECT_EQ(noStdout.status, 1);
    EXPECT_EQ(noStdout.err, "stdout: No space left on device\r\n");
    EXPECT_EQ(ReadFile(dir / "out"), workedOutput) << "the output file is still completed";

    Result usageLost = RunProgram(dir.path(), {}, "/dev/full");
    EXPECT_EQ(usageLost.status, 1);
    EXPECT_EQ(usageLost.err, "stdout: No space left on device\r\n");
}

TEST(EndToEnd, OutOfMemoryBeforeAnyFileIsOpened) {
    // Natively the library built beside the tests; under a runner the
    // environment entry in TOLVANE_TEST_PRELOAD, which preloads one built
    // for the program under test (QEMU_SET_ENV=LD_PRELOAD=..., say).
    std::string preload;
    // Under a runner the whole NAME=value entry comes from the environment. When it is not set,
    // `preload` stays empty and the test is skipped below.
    if (UnderRunner()) {
        if (const char* entry = std::getenv("TOLVANE_TEST_PRELOAD")) preload = entry;
    } else {
#ifdef FAIL_CALLOC_LIB
        preload = std::string("LD_PRELOAD=") + FAIL_CALLOC_LIB;
#endif
    }
#ifdef TOLVANE_STATIC_BUILD
    if (!UnderRunner()) GTEST_SKIP() << "a statically linked program takes no preloaded library";
#endif
    // Comes after both ways of filling `preload`, and keeps an empty entry from being handed to
    // the program as part of its environment.
    if (preload.empty()) GTEST_SKIP() << "no failing calloc to preload (Windows, or under the sanitizers)";
    TempDir dir;
    WriteFile(dir / "in", workedInput);
    // For either value the outcome must be the same: one message on standard output, status 1 and
    // no output file.
    for (const char* at : {"1", "13"}) {
        Result r = RunProgram(dir.path(), {"in", "out"}, "", {preload, std::string("TOLVANE_TEST_FAIL_CALLOC=") + at});
        EXPECT_EQ(r.status, 1) << at;
        EXPECT_EQ(r.out, "*** Out of memory! ***\r\n") << at;
        EXPECT_EQ(r.err, "") << at;
        EXPECT_FALSE(ReadFile(dir / "out")) << "no file is opened";
    }
}

}  // namespace

namespace {

// Runs the shipped list through the program and compares with the two expected files kept beside
// it.
TEST(EndToEnd, BundledExample) {
    TempDir dir;
    // The program runs in the temporary directory while ReadFile runs in the test process, so the
    // path has to be one that holds from both places.
    const std::string examples = EXAMPLES_DIR;
    Result r = RunProgram(dir.path(), {examples + "/ftplist.txt", "out"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ReadFile(examples + "/ftplist.stdout"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir / "out"), ReadFile(examples + "/ftplist.expected"));
}

}  // namespace
