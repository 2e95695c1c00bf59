// The rows loaded by the tools people use, by the manual's recipes: every
// field of every row of the bundled example must come back byte for byte,
// the apostrophes and the bytes above 0x7F of the DOS code page included.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

using namespace testing_support;

namespace {

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

// The record rows of a converted file, each as its hex-coded texts joined
// by '|', the closing *EOR* as a 14th column.
std::vector<std::string> HexRows(const std::string& file) {
    std::vector<std::string> rows;
    std::istringstream lines(file);
    std::string line;
    std::getline(lines, line);  // the header
    bool apostrophe = false, highByte = false;
    while (std::getline(lines, line)) {
        std::string hex;
        // "text",  thirteen times, then *EOR* and CR
        std::size_t at = 0;
        for (int i = 0; i < 13; ++i) {
            std::size_t end = line.find("\",", at + 1);
            std::string text = line.substr(at + 1, end - at - 1);
            apostrophe |= text.find('\'') != std::string::npos;
            for (unsigned char c : text) highByte |= c > 0x7F;
            hex += Hex(text) + "|";
            at = end + 2;
        }
        rows.push_back(hex + Hex("*EOR*"));
    }
    EXPECT_TRUE(apostrophe && highByte) << "the example must hold an apostrophe and a byte above 0x7F";
    return rows;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Loading : public ::testing::Test {
protected:
    void SetUp() override {
        Result r = RunProgram(dir.path(), {std::string(EXAMPLES_DIR) + "/ftplist.txt", "rows.csv"});
        ASSERT_EQ(r.status, 0);
        expected = HexRows(ReadFile(dir / "rows.csv").value_or(""));
        ASSERT_FALSE(expected.empty());
    }
    // Runs a shell command in the folder; standard output and error are
    // kept in "stdout" and "stderr" there.
    int Shell(const std::string& command) {
        return std::system(("cd '" + dir.path() + "' && " + command + " > stdout 2> stderr").c_str());
    }
    TempDir dir;
    std::vector<std::string> expected;
};

TEST_F(Loading, IntoSqlite) {
#ifndef SQLITE3_EXE
    GTEST_SKIP() << "sqlite3 is not installed";
#else
    const std::string sqlite = SQLITE3_EXE;
    // The recipe: the header row names the columns, *EOR* among them.
    ASSERT_EQ(Shell(sqlite + " sites.db '.import --csv rows.csv sites' 'SELECT Site, Country FROM sites;'"), 0);
    EXPECT_EQ(ReadFile(dir / "stderr"), "") << "no warning for any row";
    EXPECT_EQ(Lines(ReadFile(dir / "stdout").value_or("")).front(), "ftp.arkwell.example|Testland");

    std::string columns;
    for (const char* name : {"Site", "Country", "GMT", "Date", "Source", "Alias", "Admin", "Organ", "Server",
                             "System", "URL", "Comment", "Files", "\"*EOR*\""})
        columns += std::string(columns.empty() ? "" : " || '|' || ") + "hex(" + name + ")";
    WriteFile(dir / "query.sql", "SELECT " + columns + " FROM sites;\n");
    ASSERT_EQ(Shell(sqlite + " sites.db < query.sql"), 0);
    EXPECT_EQ(Lines(ReadFile(dir / "stdout").value_or("")), expected);
#endif
}

TEST_F(Loading, WithPythonsCsvModule) {
#ifndef PYTHON3_EXE
    GTEST_SKIP() << "python3 is not installed";
#else
    // The recipe's reader, printing each field as the bytes it stands for.
    WriteFile(dir / "load.py",
              "import csv\n"
              "with open('rows.csv', newline='', encoding='latin-1') as f:\n"
              "    for row in csv.DictReader(f):\n"
              "        print('|'.join(v.encode('latin-1').hex().upper() for v in row.values()))\n");
    ASSERT_EQ(Shell(std::string(PYTHON3_EXE) + " load.py"), 0);
    EXPECT_EQ(ReadFile(dir / "stderr"), "");
    EXPECT_EQ(Lines(ReadFile(dir / "stdout").value_or("")), expected);
#endif
}

}  // namespace
