/*
 * Checks that LookUpKeyword gives thirteen keywords, whatever their letter case, the indexes 0 to
 * 12, and near misses -1.
 */
#include <gtest/gtest.h>

#include "convert/fields.h"

using tolvane::convert::LookUpKeyword;

TEST(Fields, KeywordLookupFoldsAsciiLettersOnly) {
    struct {
        const char* keyword;
        int index;
    } cases[] = {
        {"Site", 0},     {"SITE", 0},     {"sItE", 0},   {"Country", 1}, {"gmt", 2},     {"Date", 3},
        {"SOURCE", 4},   {"alias", 5},    {"Admin", 6},  {"organ", 7},   {"Server", 8},  {"system", 9},
        {"url", 10},     {"COMMENT", 11}, {"files", 12}, {"Sites", -1},  {"Sit", -1},    {" Site", -1},
        {"Site\t", -1},  {"", -1},        {"Fo", -1},    {"S\xc9TE", -1}, {"Countr\xf9", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(LookUpKeyword(c.keyword), c.index) << c.keyword;
}
