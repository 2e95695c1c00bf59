// The loading recipes of the README, run exactly as printed there (taken
// from the README itself, so that the two cannot drift), from the top of a
// clone after the build.  What the tools load must be the fields of the
// example's expected rows, byte for byte, its DOS code page letters turned
// into UTF-8 as the recipes say.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

using namespace testing_support;

namespace {

const std::string sourceDir = std::string(EXAMPLES_DIR) + "/..";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The recipes: the indented block after the line that starts with
// `intro`, and the fenced python block, in the README's section on
// loading.
struct Recipes {
    std::string shell, python;
    std::string append;  // the line that adds the rows to an existing table
};

Recipes FromReadme() {
    const std::vector<std::string> lines = Lines(ReadFile(sourceDir + "/README.md").value_or(""));
    Recipes r;
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != "## Loading the rows") ++i;
    for (; i < lines.size() && lines[i].rfind("Into a new SQLite database", 0) != 0; ++i) {}
    for (++i; i < lines.size() && lines[i].empty(); ++i) {}
    for (; i < lines.size() && lines[i].rfind("    ", 0) == 0; ++i) r.shell += lines[i].substr(4) + "\n";
    for (; i < lines.size() && lines[i].find("--skip 1") == std::string::npos; ++i) {}
    if (i < lines.size()) {
        const std::size_t from = lines[i].find('`', lines[i].rfind("`sqlite3", lines[i].find("--skip 1")));
        const std::size_t to = lines[i].find('`', from + 1);
        if (from != std::string::npos && to != std::string::npos) r.append = lines[i].substr(from + 1, to - from - 1);
    }
    while (i < lines.size() && lines[i] != "```python") ++i;
    for (++i; i < lines.size() && lines[i] != "```"; ++i) r.python += lines[i] + "\n";
    return r;
}

// The CP437 letters above 0x7F, in order, as UTF-8.
const std::string cp437High =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

std::string Utf8(const std::string& dos) {
    std::vector<std::string> letters;
    for (std::size_t at = 0; at < cp437High.size();) {
        std::size_t n = 1;
        while (at + n < cp437High.size() && (static_cast<unsigned char>(cp437High[at + n]) & 0xC0) == 0x80) ++n;
        letters.push_back(cp437High.substr(at, n));
        at += n;
    }
    EXPECT_EQ(letters.size(), 128u);
    std::string utf8;
    for (unsigned char c : dos) utf8 += c < 0x80 ? std::string(1, static_cast<char>(c)) : letters[c - 0x80];
    return utf8;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

// A row's fields in hex, joined by '|'.
std::string HexRow(const std::vector<std::string>& row) {
    std::string hex;
    for (const std::string& field : row) {
        if (!hex.empty()) hex += '|';
        hex += Hex(field);
    }
    return hex;
}

// The record rows of the example's expected output, each as its texts in
// UTF-8, the closing *EOR* as a 14th column.
std::vector<std::vector<std::string>> ExpectedRows() {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> lines = Lines(Utf8(ReadFile(std::string(EXAMPLES_DIR) + "/ftplist.expected").value_or("")));
    bool apostrophe = false, letter = false;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (int i = 0; i < 13; ++i) {
            std::size_t end = lines[l].find("\",", at + 1);
            fields.push_back(lines[l].substr(at + 1, end - at - 1));
            apostrophe |= fields.back().find('\'') != std::string::npos;
            for (unsigned char c : fields.back()) letter |= c > 0x7F;
            at = end + 2;
        }
        fields.push_back("*EOR*");
        rows.push_back(fields);
    }
    EXPECT_TRUE(apostrophe && letter) << "the example must hold an apostrophe and a code page letter";
    return rows;
}

class Loading : public ::testing::Test {
protected:
    void SetUp() override {
        recipes = FromReadme();
        ASSERT_NE(recipes.shell.find("sqlite3"), std::string::npos) << "no SQLite recipe found in the README";
        ASSERT_NE(recipes.python.find("import csv"), std::string::npos) << "no Python recipe found in the README";
        // A clone's top after the build, as the recipes expect it.
        ASSERT_EQ(std::system(("mkdir -p '" + dir.path() + "/build' && ln -s '" + std::string(TOLVANE_EXE) + "' '" +
                               dir.path() + "/build/tolvane' && ln -s '" + EXAMPLES_DIR + "' '" + dir.path() +
                               "/examples'").c_str()),
                  0);
        expected = ExpectedRows();
        ASSERT_FALSE(expected.empty());
    }
    // Runs a shell command in the folder; standard output and error are
    // kept in "stdout" and "stderr" there.
    int Shell(const std::string& command) {
        WriteFile(dir / "command.sh", command);
        return std::system(("cd '" + dir.path() + "' && sh -e command.sh > stdout 2> stderr").c_str());
    }
    TempDir dir;
    Recipes recipes;
    std::vector<std::vector<std::string>> expected;
};

TEST_F(Loading, IntoSqliteAsTheReadmeSays) {
    if (std::system("command -v sqlite3 > /dev/null") != 0) GTEST_SKIP() << "sqlite3 is not installed";
    for (int run = 0; run < 2; ++run) {  // run again, it starts from a fresh database
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        ASSERT_EQ(Shell(recipes.shell), 0) << ReadFile(dir / "stderr").value_or("");
        EXPECT_EQ(ReadFile(dir / "stderr"), "") << "no warning for any row";
        std::vector<std::string> want;
        for (const auto& row : expected) want.push_back(row[0] + "|" + row[1]);
        EXPECT_EQ(Lines(ReadFile(dir / "stdout").value_or("")), want);
    }

    // The rows added to the existing table, the header row skipped.
    ASSERT_NE(recipes.append.find("--skip 1"), std::string::npos) << "no recipe for an existing table";
    ASSERT_EQ(Shell(recipes.append), 0) << ReadFile(dir / "stderr").value_or("");
    EXPECT_EQ(ReadFile(dir / "stderr"), "");
    ASSERT_EQ(Shell("sqlite3 sites.db \"SELECT count(*), sum(Site = 'Site') FROM sites;\""), 0);
    EXPECT_EQ(ReadFile(dir / "stdout"), std::to_string(2 * expected.size()) + "|0\n");
    ASSERT_EQ(Shell(recipes.shell), 0) << "and a fresh database again";

    // Every field of every row, as stored.
    std::string columns;
    for (const char* name : {"Site", "Country", "GMT", "Date", "Source", "Alias", "Admin", "Organ", "Server",
                             "System", "URL", "Comment", "Files", "\"*EOR*\""})
        columns += std::string(columns.empty() ? "" : " || '|' || ") + "hex(" + name + ")";
    WriteFile(dir / "query.sql", "SELECT " + columns + " FROM sites;\n");
    ASSERT_EQ(Shell("sqlite3 sites.db < query.sql"), 0);
    std::vector<std::string> want;
    for (const auto& row : expected) want.push_back(HexRow(row));
    EXPECT_EQ(Lines(ReadFile(dir / "stdout").value_or("")), want);
}

TEST_F(Loading, WithPythonsCsvModuleAsTheReadmeSays) {
    if (std::system("command -v python3 > /dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    ASSERT_EQ(Shell("./build/tolvane examples/ftplist.txt rows.csv > /dev/null"), 0);
    WriteFile(dir / "recipe.py", recipes.python);
    ASSERT_EQ(Shell("PYTHONIOENCODING=utf-8 python3 recipe.py"), 0);
    EXPECT_EQ(ReadFile(dir / "stderr"), "");
    std::vector<std::string> want;
    for (const auto& row : expected) want.push_back(row[0] + " " + row[1]);
    EXPECT_EQ(Lines(ReadFile(dir / "stdout").value_or("")), want);

    // Every field, read the recipe's way.
    const std::string print = "        print(row['Site'], row['Country'])\n";
    std::string every = recipes.python;
    ASSERT_NE(every.find(print), std::string::npos);
    every.replace(every.find(print), print.size(), "        print('|'.join(v.encode('utf-8').hex().upper() for v in row.values()))\n");
    WriteFile(dir / "every.py", every);
    ASSERT_EQ(Shell("python3 every.py"), 0);
    want.clear();
    for (const auto& row : expected) want.push_back(HexRow(row));
    EXPECT_EQ(Lines(ReadFile(dir / "stdout").value_or("")), want);
}

// The manual gives the same recipes, line for line.
TEST_F(Loading, TheManualGivesTheSameRecipes) {
    std::string manual = ReadFile(sourceDir + "/man/tolvane.1.in").value_or("");
    for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) manual.replace(at, 2, "-");
    for (std::size_t at; (at = manual.find("\\e")) != std::string::npos;) manual.replace(at, 2, "\\");
    for (std::size_t at; (at = manual.find("\\&")) != std::string::npos;) manual.replace(at, 2, "");
    const std::vector<std::string> manualLines = Lines(manual);
    for (const std::string& line : Lines(recipes.shell + recipes.python))
        EXPECT_NE(std::find(manualLines.begin(), manualLines.end(), line), manualLines.end()) << line;
}

}  // namespace
