// How a keyword line names its field: the keyword text, the cut behind it,
// and the compare that folds the ASCII letters only.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "convert/keyword.h"

using tolvane::convert::CutKeyword;

TEST(Keyword, NamesItsFieldFoldingAsciiLettersOnly) {
    struct {
        std::string keyword;
        int field;
    } cases[] = {
        {"Site", 0},     {"SITE", 0},     {"sItE", 0},   {"Country", 1}, {"gmt", 2},      {"Date", 3},
        {"SOURCE", 4},   {"alias", 5},    {"Admin", 6},  {"organ", 7},   {"Server", 8},   {"system", 9},
        {"url", 10},     {"COMMENT", 11}, {"files", 12}, {"Sites", -1},  {"Sit", -1},     {" Site", -1},
        {"DMT", -1},     {"GMTT", -1},    {"Dite", -1},
        {"Site\t", -1},  {"Fo", -1},      {"S\xc9TE", -1}, {"Countr\xf9", -1}, {"Si\x01" "e", -1},
        // Bytes above 0x7F are no space (0xA0), no colon (0xBA), no letter.
        {"Site\xa0", -1}, {"Site\xba", -1}, {"\xd3ite", -1},
    };
    for (const auto& c : cases) {
        // The keyword in columns 1 to 7, the colon in column 8, a text.
        std::string text = c.keyword + std::string(7 - c.keyword.size(), ' ') + ": some text";
        std::array<char, 256> line{};
        text.copy(line.data(), text.size());
        auto got = CutKeyword(line.data(), static_cast<int>(text.size()));
        EXPECT_EQ(got.field, c.field) << c.keyword;
        EXPECT_EQ(got.length, static_cast<int>(c.keyword.size())) << c.keyword;
        EXPECT_EQ(std::string(line.data()), c.keyword) << "cut behind the keyword";
    }
}

TEST(Keyword, LinesWithoutAKeywordAtTheirStart) {
    struct {
        std::string line;
        int length;  // of the keyword text
        std::string cut;
    } cases[] = {
        {"       : word", 13, "       : word"},  // the token runs to the end: no cut
        {"       :   ", 0, "       :   "},      // spaces and colons only: no keyword
        {"  Admin: x", 7, "  Admin"},
        {"Site:ab:text", 4, "Site"},
        {"SITE:  : x", 4, "SITE"},
        {"Foo bar: x", 3, "Foo"},
        {":Admin : x", 6, ":Admin"},  // a leading colon is part of the keyword text
    };
    for (const auto& c : cases) {
        std::array<char, 256> line{};
        c.line.copy(line.data(), c.line.size());
        auto got = CutKeyword(line.data(), static_cast<int>(c.line.size()));
        EXPECT_EQ(got.length, c.length) << c.line;
        EXPECT_EQ(got.field, c.line.starts_with("Site:") || c.line.starts_with("SITE:") ? 0 : -1) << c.line;
        EXPECT_EQ(std::string(line.data()), c.cut) << c.line;
    }
}

// Every name with one character changed, to every letter in either case and
// to the characters beside the letters (@ [ ` {, which folding bit 5 of
// the wrong byte would turn into letters): a field only where the result
// is itself a name (the compare is held against the names one by one).
TEST(Keyword, OneCharacterFromANameNamesNoField) {
    static const char* const names[] = {"Site",   "Country", "GMT", "Date",    "Source", "Alias", "Admin",
                                        "Organ",  "Server",  "System", "URL", "Comment", "Files"};
    auto named = [](const std::string& word) {
        for (int i = 0; i < 13; ++i) {
            const std::string name = names[i];
            if (name.size() != word.size()) continue;
            bool equal = true;
            for (std::size_t j = 0; j < word.size(); ++j) {
                auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
                equal = equal && fold(word[j]) == fold(name[j]);
            }
            if (equal) return i;
        }
        return -1;
    };
    std::string replacements = "@[`{";
    for (char c = 'A'; c <= 'Z'; ++c) replacements += {c, static_cast<char>(c + 32)};
    for (const char* name : names) {
        for (std::size_t at = 0; name[at] != 0; ++at) {
            for (char c : replacements) {
                std::string word = name;
                word[at] = c;
                const std::string text = word + std::string(7 - word.size(), ' ') + ": x";
                std::array<char, 256> line{};
                text.copy(line.data(), text.size());
                ASSERT_EQ(CutKeyword(line.data(), static_cast<int>(text.size())).field, named(word)) << word;
            }
        }
    }
}
